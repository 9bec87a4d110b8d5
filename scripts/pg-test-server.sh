#!/usr/bin/env bash
# A private PostgreSQL server for the tests.
#
#   eval "$(scripts/pg-test-server.sh start)"   # exports STOREMAINT_PG_PORT, STOREMAINT_PG_DIR
#   scripts/pg-test-server.sh stop              # stops the server of STOREMAINT_PG_DIR
#
# The cluster lives in a fresh temporary folder owned by the postgres user
# (initdb and postgres refuse to run as root), trusts every local connection,
# listens on 127.0.0.1 only at a free port and holds an empty database
# "storemaint". One login, storemaint_clerk with the password "clerk-pw", has
# to give its password, so tests can meet a refused one. Only the export line
# goes to stdout; progress and errors go to stderr.
set -euo pipefail

die() { echo "pg-test-server: $*" >&2; exit 1; }

find_bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && { echo "$d"; return 0; }
  done
  die "no PostgreSQL server binaries under /usr/lib/postgresql/*/bin"
}

# Runs a command as the postgres user when we are root; as ourselves otherwise.
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  # Ask the kernel for an unused port; a race with another process grabbing it
  # before postgres binds is possible but start fails loudly then and may be rerun.
  if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
    return
  fi
  local p
  for _ in $(seq 1 200); do
    p=$(( (RANDOM % 20000) + 40000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  die "no free port found"
}

# Set by start; global so the exit trap still sees them after start returns.
started=0
dir=""
bindir=""

start() {
  local port i
  bindir=$(find_bindir)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/storemaint-pg.XXXXXX")
  # On any failure below (die exits), leave nothing behind.
  trap '[ "$started" = 1 ] || [ -z "$dir" ] || stop_dir "$dir" "$bindir" >/dev/null 2>&1 || true' EXIT
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
  fi
  chmod 700 "$dir"

  as_pg "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust \
    --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; die "initdb failed"; }
  # Ahead of the trust lines, so that it is the one that counts for the clerk.
  as_pg sed -i '1i host all storemaint_clerk 127.0.0.1/32 scram-sha-256' "$dir/data/pg_hba.conf"

  port=$(free_port)
  # The socket folder is the cluster folder, so nothing is written to /var/run.
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off" \
    start >/dev/null 2>&1 \
    || { cat "$dir/server.log" >&2 || true; die "the server did not start"; }

  for i in $(seq 1 100); do
    "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" && break
    sleep 0.1
  done
  "$bindir/pg_isready" -q -h 127.0.0.1 -p "$port" || die "the server does not answer on port $port"

  as_pg "$bindir/createdb" -h 127.0.0.1 -p "$port" -U postgres -E UTF8 storemaint \
    || die "createdb failed"
  as_pg "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d storemaint \
    -c "create role storemaint_clerk login password 'clerk-pw'" >/dev/null \
    || die "the clerk's login could not be made"
  started=1
  echo "export STOREMAINT_PG_PORT=$port STOREMAINT_PG_DIR=$dir"
}

stop_dir() {
  local dir=$1 bindir=$2
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_pg "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$dir"
}

stop() {
  local target=${STOREMAINT_PG_DIR:-}
  [ -n "$target" ] || die "STOREMAINT_PG_DIR is not set"
  # Refuse anything that is not one of our own cluster folders.
  case "$(basename -- "$target")" in
    storemaint-pg.*) ;;
    *) die "$target is not a folder made by this script" ;;
  esac
  [ -d "$target" ] || { echo "pg-test-server: $target is gone already" >&2; return 0; }
  stop_dir "$target" "$(find_bindir)"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
