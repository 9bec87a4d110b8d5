#!/usr/bin/env bash
# storemaint's command line: --help and --version answer and exit, anything
# else is refused, all before a window system is needed. The program runs with
# no display and no Qt platform chosen, so a window opened by mistake fails
# (or hangs until the timeout) instead of passing unnoticed.
#
#   command_line_test.sh STOREMAINT VERSION
set -uo pipefail
. "$(dirname "$0")/lib.sh"

exe=$1
version=$2
exe_dir=$(dirname "$(readlink -f "$exe")")/

# Output is matched with its lines joined by single spaces.
# name | arguments | exit status | stdout regex ("" = empty) | stderr regex ("" = empty)
v=${version//./\\.}
cases=(
  "version|--version|0|^storemaint $v\$|"
  "short version|-V|0|^storemaint $v\$|"
  "help|--help|0|^Usage: storemaint .*Database\\.ini.*storemaint-defaults\\.ini|"
  "short help|-h|0|^Usage: storemaint|"
  "help and version|--version --help|0|^Usage: storemaint|"
  "unknown option|--frobnicate|2||^storemaint: unknown option '--frobnicate' .*Try 'storemaint --help'"
  "a Qt option is refused too|-platform offscreen|2||^storemaint: unknown option '-platform'"
  "an argument|Database.ini|2||^storemaint: unexpected argument 'Database\\.ini'"
  "a bad option after a good one|--help --bogus|2||^storemaint: unknown option '--bogus'"
)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for c in "${cases[@]}"; do
  IFS='|' read -r name args want_status want_out want_err <<<"$c"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    timeout 20 "$exe" $args >"$tmp/out" 2>"$tmp/err"
  expect_eq "$name: exit status" "$?" "$want_status"
  for stream in out err; do
    want=want_$stream
    text=$(tr '\n' ' ' <"$tmp/$stream" | sed 's/ $//')
    if [ -z "${!want}" ]; then
      expect_eq "$name: std$stream" "$text" ""
    else
      expect_match "$name: std$stream" "$text" "${!want}"
    fi
  done
done

# The help says where Database.ini is read from: the executable's own folder.
grep -qxF "  $exe_dir" <(env -u DISPLAY "$exe" --help) \
  || fail "--help does not name the folder $exe_dir"

exit $((failures > 0))
