#!/usr/bin/env bash
# A SQL Server look-alike for the tests and for trying the tool over TDS: it
# speaks TDS to the FreeTDS driver and runs the statements on PostgreSQL.
#
#   bash scripts/tds-test-server.sh start --pg-port PORT --pg-database NAME \
#        --login LOGIN --password PASSWORD [--tds-version 7.1|7.2|7.3|7.4] \
#        [--encryption off|on|required|not-supported] [--tls-max 1.0|1.2|1.3] \
#        [--user-options nocount]
#   bash scripts/tds-test-server.sh stop
#
# start runs the server in the background on a free port of 127.0.0.1, in
# front of the PostgreSQL server on 127.0.0.1:PORT (user postgres), and prints
# TDS_PORT=N once it accepts connections. It accepts only the given login and
# password, and encrypts the login as SQL Server does (--encryption off, the
# default, is a server with a certificate: the login alone is encrypted;
# --tls-max caps the TLS version, 1.2 by default). --user-options nocount is
# a server configured so that every session starts with SET NOCOUNT ON.
# Sessions start in the British language (dates read day before month).
# stop stops every server
# started with the same STOREMAINT_TDS_STATE
# folder (by default one per user under the temporary folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

die() { echo "tds-test-server: $*" >&2; exit 1; }

state=${STOREMAINT_TDS_STATE:-${TMPDIR:-/tmp}/storemaint-tds-$(id -u)}
server="$root/tests/tds/tds_server.py"

start() {
  [ $# -gt 0 ] || die "usage: $0 start --pg-port PORT --pg-database NAME --login LOGIN --password PASSWORD [--tds-version V]"
  mkdir -p "$state"
  chmod 700 "$state"
  local log
  log=$(mktemp "$state/server.XXXXXX")
  # The password goes to the server on its standard input, not on a command
  # line that every user of the machine can read.
  local args=() password="" have_password=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --password) [ $# -ge 2 ] || die "--password needs a value"; password=$2; have_password=1; shift 2 ;;
      --password=*) password=${1#--password=}; have_password=1; shift ;;
      *) args+=("$1"); shift ;;
    esac
  done
  [ "$have_password" = 1 ] || die "--password is missing"
  printf '%s\n' "$password" | setsid /usr/bin/python3 "$server" "${args[@]}" --password-stdin >"$log" 2>&1 &
  local pid=$!
  echo "$pid" >"$log.pid"
  local i
  for i in $(seq 1 200); do
    if grep -q '^TDS_PORT=' "$log" 2>/dev/null; then
      grep -m1 '^TDS_PORT=' "$log"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$log" >&2
  kill "$pid" 2>/dev/null || true
  rm -f "$log" "$log.pid"
  die "the server did not start"
}

stop() {
  [ -d "$state" ] || return 0
  local f pid
  for f in "$state"/server.*.pid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    # Only a process that still runs this server (a pid may have been reused).
    if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$server"; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$f" "${f%.pid}"
  done
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop ;;
  *) echo "usage: $0 start --pg-port PORT --pg-database NAME --login LOGIN --password PASSWORD [--tds-version 7.1|7.2|7.3|7.4] [--encryption off|on|required|not-supported] [--tls-max 1.0|1.2|1.3] [--user-options nocount] | stop" >&2; exit 2 ;;
esac
