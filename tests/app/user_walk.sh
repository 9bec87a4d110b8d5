#!/usr/bin/env bash
# The program used as a new user would, on a virtual X display with real input
# events: close the notice, connect, query the purchase documents of the last
# year, mark the third document with a double click on its box and the fifth
# with a click and the space bar, move with the wheel and the keys, delete the
# marked documents and confirm. Then the demo database must lack exactly those
# two documents and their items, and the pictures taken on the way must show
# the marks.
#
#   user_walk.sh [--tds] STORE_MAINT MKDEMODB DEFAULTS_INI [PICTURES_DIR]
#
# With --tds the same walk goes to SQL Server's protocol: the demo database is
# loaded into a schema of the test PostgreSQL server (STOREMAINT_PG_PORT) and
# reached through FreeTDS and the TDS test server in front of it
# (STOREMAINT_TDS_PORT, STOREMAINT_TDS_LOGIN, STOREMAINT_TDS_PASSWORD), and
# the documents must be gone from the server. Without those it exits with 77
# (skipped).
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
  bin=$2 out=$3
  log=$out/log.txt who=user_walk
  "$bin/storemaint" >"$log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  . "$(dirname "$0")/../../scripts/x11-drive.sh"

  notice=$(wait_window '^注意事項$')
  sleep 0.5
  click "$notice" 197 98
  main=$(wait_window '^資料維護－工具程式$')
  click "$main" 50 27   # 連線資料庫
  sleep 1
  click "$main" 260 27  # 查詢資料
  dialog=$(wait_window '資料查詢$')
  sleep 0.5
  click "$dialog" 105 55  # the year of the begin date, one year back
  xdotool key Down
  sleep 0.3
  click "$dialog" 109 94  # 查詢
  sleep 2
  # The grid's first data row lies at y 99 .. 119 of the window, its box at x 31 .. 43.
  xdotool mousemove --window "$main" 37 153 click --repeat 2 --delay 80 1  # third row's box
  sleep 0.5
  click "$main" 90 197  # the fifth row's number
  xdotool key space
  sleep 0.5
  import -window "$main" "$out/marked.png"
  xdotool mousemove --window "$main" 300 200 click 5 click 5 click 5  # wheel: three down
  sleep 0.3
  xdotool click 4 click 4 click 4
  sleep 0.3
  xdotool key Page_Down Down Home
  sleep 0.5
  import -window "$main" "$out/moved.png"
  click "$main" 367 27  # 刪除資料
  wait_window '^Confirm$' >/dev/null
  sleep 0.3
  xdotool key Return
  sleep 2
  import -window "$main" "$out/deleted.png"
  exit 0
fi

tds=0
if [ "${1:-}" = "--tds" ]; then
  tds=1
  shift
  if [ -z "${STOREMAINT_TDS_PORT:-}" ] || [ -z "${STOREMAINT_PG_PORT:-}" ]; then
    echo "no TDS test server (STOREMAINT_TDS_PORT): skipped"
    exit 77
  fi
fi
storemaint=$1 mkdemodb=$2 defaults=$3
work=$(mktemp -d)
schema=walk_$$
psql_bin=$(ls -d /usr/lib/postgresql/*/bin/psql 2>/dev/null | sort -V | tail -1)
pg() { "$psql_bin" -X -q -t -A -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$STOREMAINT_PG_PORT" -U postgres storemaint "$@"; }
cleanup() {
  rm -rf "$work"
  if [ "$tds" = 1 ]; then pg -c "drop schema if exists $schema cascade" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
out=${4:-$work}
mkdir -p "$work/bin" "$out"
cp "$storemaint" "$defaults" "$work/bin/"
# A store's year of purchases; fewer sales on the server, which need not hold
# more than the walk reads there.
if [ "$tds" = 1 ]; then sales=(--sales 3000); else sales=(); fi
"$mkdemodb" "${sales[@]}" "$work/bin/storemaint-demo.db" >/dev/null
printf '[Database]\nPassword=\nLogin=SA\nDatabaseName=ZELPO\nHost=sqlite:storemaint-demo.db\n' >"$work/bin/Database.ini"
db=$work/bin/storemaint-demo.db

since=$(sqlite3 "$db" "select strftime('%Y-%m-%d 00:00:00.000', 'now', 'localtime', '-1 year')")
expected=$(sqlite3 "$db" "select ChgNo from Changes where ChgDate >= '$since' order by ChgNo limit 5" |
  sed -n '3p;5p' | tr '\n' ' ')
before=$(sqlite3 "$db" "select count(*) from Changes")
# The count of a table where it lives: the SQLite file, or the server.
count() {
  if [ "$tds" = 1 ]; then pg -c "set search_path to $schema; $1"; else sqlite3 "$db" "$1"; fi
}

if [ "$tds" = 1 ]; then
  # The demo database copied into a schema of its own, as a store's copy
  # would be made: its tables created through the server (SQL Server's
  # types: datetime, as `timestamp` is a row version there), the rows loaded
  # straight into PostgreSQL.
  pg -c "create schema $schema" >/dev/null
  sqlite3 "$db" .schema | sed 's/ timestamp\b/ datetime/g' | /usr/bin/python3 -c '
import os, sys
import pytds
with pytds.connect(server="127.0.0.1", port=int(os.environ["STOREMAINT_TDS_PORT"]), database=sys.argv[1],
                   user=os.environ["STOREMAINT_TDS_LOGIN"], password=os.environ["STOREMAINT_TDS_PASSWORD"],
                   autocommit=True) as connection:
    connection.cursor().execute(sys.stdin.read())
' "$schema"
  {
    echo "set search_path to $schema;"
    for t in Changes ChgItem Transation SaleItem; do sqlite3 "$db" ".mode insert $t" "select * from $t"; done
    # A rare character of the store's user-defined area (Big5 0xFA40, U+E000)
    # in the notes and the item numbers of the documents listed.
    echo "update Changes set Notes = '陳' || chr(57344) || '同' where ChgDate >= '$since';"
    echo "update ChgItem set ItemNo = '陳' || chr(57344) || '同' || right(ItemNo, 2)
          where ChgNo in (select ChgNo from Changes where ChgDate >= '$since');"
  } | pg -1 >/dev/null
  printf '[Database]\nPassword="%s"\nLogin=%s\nDatabaseName=%s\nHost=127.0.0.1,%s\n' \
    "$STOREMAINT_TDS_PASSWORD" "$STOREMAINT_TDS_LOGIN" "$schema" "$STOREMAINT_TDS_PORT" >"$work/bin/Database.ini"
fi

# Each walk looks for a free display from a number of its own: xvfb-run -a
# alone starts every run at :99, and two walks starting in the same moment
# (CTest runs them side by side) both take it and one ends with no display.
if [ "$tds" = 1 ]; then first_display=130; else first_display=110; fi
xvfb-run -a -n "$first_display" -s "-screen 0 1024x768x24" bash "$0" --on-display "$work/bin" "$out"

fail=0
after=$(count "select count(*) from Changes")
[ "$after" -eq $((before - 2)) ] || { echo "FAIL: $before documents before, $after after (expected two fewer)"; fail=1; }
for no in $expected; do
  left=$(count "select count(*) from Changes where ChgNo = '$no'")
  items=$(count "select count(*) from ChgItem where ChgNo = '$no'")
  [ "$left" -eq 0 ] && [ "$items" -eq 0 ] || { echo "FAIL: document $no or its items still there"; fail=1; }
done

# The boxes of rows 3 and 5 differ from those of rows 1 and 4 (ticked), and
# rows 1 and 4 look alike (clear).
box() { convert "$out/marked.png" -crop "13x13+31+$((103 + 22 * ($1 - 1)))" +repage "$out/box$1.png"; }
differ() { [ "$(compare -metric AE "$out/box$1.png" "$out/box$2.png" null: 2>&1 || true)" != "0" ]; }
for r in 1 3 4 5; do box $r; done
differ 3 1 || { echo "FAIL: the third row's box is not ticked"; fail=1; }
differ 5 1 || { echo "FAIL: the fifth row's box is not ticked"; fail=1; }
differ 4 1 && { echo "FAIL: the fourth row's box differs from the first's"; fail=1; }
[ "$fail" -eq 0 ] && echo "walk passed: deleted $expected"
exit "$fail"
