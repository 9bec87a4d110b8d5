#!/usr/bin/env bash
# The whole job with the keyboard alone, on a virtual X display with real key
# events and no mouse: close the notice, connect, query the purchase documents
# of the last year (the begin date moved back a year in the dialog), mark the
# third and the fifth document with the space bar, delete them (with 全選
# typed at once after 刪除資料) and confirm. The demo database must then lack
# exactly those two documents and their items.
#
# The walk runs on a screen of 96 dpi and on ones whose desktop asks for 144
# and 192 dpi (Xft.dpi, as desktops set it). At 192 the program must scale as
# a whole by 2: its windows exactly twice as large, and the date in the query
# dialog drawn whole, twice as wide as at 96 dpi. At 144 it stays at 1 and
# looks exactly as at 96: no wider drop-down buttons beside the same texts.
#
#   keyboard_walk.sh STORE_MAINT MKDEMODB DEFAULTS_INI [PICTURES_DIR]
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
  bin=$2 out=$3 dpi=$4
  log=$out/log$dpi.txt who="keyboard_walk ($dpi dpi)"
  # Kept on the display's root window as a desktop keeps it; the server runs
  # with -noreset, so it stays while no client is connected.
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
  "$bin/storemaint" >"$log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  . "$(dirname "$0")/../../scripts/x11-drive.sh"
  size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
  keys() { xdotool key --delay 150 "$@"; sleep 0.4; }
  # A desktop's window manager activates the main window as it appears and
  # again when a window in front of it closes; the bare display has none, so
  # that is the one thing done here for it.
  activate() { xdotool windowfocus --sync "$main"; sleep 0.3; }

  notice=$(wait_window '^注意事項$')
  sleep 0.5
  keys Return  # 確定 has the focus
  wait_gone '^注意事項$'
  main=$(wait_window '^資料維護－工具程式$')
  size "$main" >"$out/main$dpi.txt"
  activate
  keys ctrl+o  # 連線資料庫
  sleep 0.6
  keys F5  # 查詢資料
  dialog=$(wait_window '資料查詢$')
  sleep 0.5
  size "$dialog" >"$out/dialog$dpi.txt"
  import -window "$dialog" "$out/dialog$dpi.png"
  # Enter walks begin number, end number, begin date (its year: one back),
  # end date, 查詢; Enter there confirms.
  keys Return Return
  keys Down
  keys Return Return Return
  wait_gone '資料查詢$'
  sleep 1.5
  activate
  keys Tab  # into the document list
  keys Down Down space Down Down space
  import -window "$main" "$out/marked$dpi.png"
  # 刪除資料 with 全選 typed right after it, quicker than the toolkit's 100 ms
  # click delay: the box asks about the two marked documents, and 全選 does
  # not run under it.
  xdotool key --delay 30 Delete ctrl+a
  wait_window '^Confirm$' >/dev/null
  sleep 0.3
  keys Return  # OK
  wait_gone '^Confirm$'
  sleep 1.5
  activate
  import -window "$main" "$out/deleted$dpi.png"
  keys ctrl+w  # 斷線資料庫
  exit 0
fi

storemaint=$1 mkdemodb=$2 defaults=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${4:-$work}
mkdir -p "$work/bin" "$out"
cp "$storemaint" "$defaults" "$work/bin/"
printf '[Database]\nPassword=\nLogin=SA\nDatabaseName=ZELPO\nHost=sqlite:storemaint-demo.db\n' >"$work/bin/Database.ini"
db=$work/bin/storemaint-demo.db

fail=0
for dpi in 96 144 192; do
  rm -f "$db"
  "$mkdemodb" "$db" >/dev/null
  since=$(sqlite3 "$db" "select strftime('%Y-%m-%d 00:00:00.000', 'now', 'localtime', '-1 year')")
  expected=$(sqlite3 "$db" "select ChgNo from Changes where ChgDate >= '$since' order by ChgNo limit 5" |
    sed -n '3p;5p' | tr '\n' ' ')
  before=$(sqlite3 "$db" "select count(*) from Changes")

  xvfb-run -a -s "-noreset -screen 0 2048x1536x24" bash "$0" --on-display "$work/bin" "$out" "$dpi"

  after=$(sqlite3 "$db" "select count(*) from Changes")
  [ "$after" -eq $((before - 2)) ] || { echo "FAIL ($dpi dpi): $before documents before, $after after (expected two fewer)"; fail=1; }
  for no in $expected; do
    left=$(sqlite3 "$db" "select count(*) from Changes where ChgNo = '$no'")
    items=$(sqlite3 "$db" "select count(*) from ChgItem where ChgNo = '$no'")
    [ "$left" -eq 0 ] && [ "$items" -eq 0 ] || { echo "FAIL ($dpi dpi): document $no or its items still there"; fail=1; }
  done
done

# Whole windows, twice as large.
for w in main:96:794x506 main:144:794x506 main:192:1588x1012 dialog:96:342x135 dialog:144:342x135 dialog:192:684x270; do
  IFS=: read -r name dpi expected <<<"$w"
  [ "$(cat "$out/$name$dpi.txt")" = "$expected" ] || { echo "FAIL: $name window $(cat "$out/$name$dpi.txt") at $dpi dpi, expected $expected"; fail=1; }
done
# The row of the date pickers, pixel for pixel (the number fields above hold
# a blinking cursor).
dates() { convert "$1" -crop 240x27+86+42 +repage "$2"; }
dates "$out/dialog96.png" "$out/dates96.png"
dates "$out/dialog144.png" "$out/dates144.png"
[ "$(compare -metric AE "$out/dates96.png" "$out/dates144.png" null: 2>&1 || true)" = "0" ] ||
  { echo "FAIL: the date pickers at 144 dpi differ from those at 96 dpi"; fail=1; }

# The begin date's text: the ink inside the field (at 90, 45, 100 x 21, left of
# its drop-down button) spans twice the width at 192 dpi; a day cut short by a
# narrower field would end a digit early.
ink() {  # prints the width and the right end of the dark pixels of an area
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 60% -negate -trim \
    -format '%w %[fx:page.x + w]' info: 2>/dev/null
}
read -r w96 end96 <<<"$(ink "$out/dialog96.png" 92x17+91+47)"
read -r w192 end192 <<<"$(ink "$out/dialog192.png" 184x34+182+94)"
if [ $((w192 - 2 * w96)) -lt -3 ] || [ $((w192 - 2 * w96)) -gt 3 ] || [ $((end192 - 2 * end96)) -gt 3 ] ||
  [ $((end192 - 2 * end96)) -lt -3 ]; then
  echo "FAIL: the begin date's text is $w96 px wide (ending at $end96) at 96 dpi, $w192 px (ending at $end192) at 192 dpi"
  fail=1
fi
[ "$fail" -eq 0 ] && echo "keyboard walk passed at 96, 144 and 192 dpi"
exit "$fail"
