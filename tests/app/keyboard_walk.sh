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
  bin=$2 out=$3 dpi=$4 tag=$5
  log=$out/log$tag.txt who="keyboard_walk ($tag)"
  # Kept on the display's root window as a desktop keeps it; the server runs
  # with -noreset, so it stays while no client is connected.
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
  "$bin/storemaint" >"$log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  . "$(dirname "$0")/../../scripts/x11-drive.sh"
  size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
  place() { xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x " " y }'; }
  keys() { xdotool key --delay 150 "$@"; sleep 0.4; }
  # The bare display has no window manager to give the keyboard back to the
  # main window when a box in front of it closes: the program does it itself,
  # so no key below is sent to a window by its id.

  notice=$(wait_window '^注意事項$')
  sleep 0.5
  keys Return  # 確定 has the focus
  wait_gone '^注意事項$'
  main=$(wait_window '^資料維護－工具程式$')
  size "$main" >"$out/main$tag.txt"
  place "$main" >"$out/place$tag.txt"
  keys ctrl+o  # 連線資料庫
  sleep 0.6
  keys F5  # 查詢資料
  dialog=$(wait_window '資料查詢$')
  sleep 0.5
  size "$dialog" >"$out/dialog$tag.txt"
  import -window "$dialog" "$out/dialog$tag.png"
  # Enter walks begin number, end number, begin date (its year: one back),
  # end date, 查詢; Enter there confirms.
  keys Return Return
  keys Down
  keys Return Return Return
  wait_gone '資料查詢$'
  sleep 1.5
  keys Tab  # into the document list
  keys Down Down space Down Down space
  import -window "$main" "$out/marked$tag.png"
  # 刪除資料 with 全選 typed right after it, quicker than the toolkit's 100 ms
  # click delay: the box asks about the two marked documents, and 全選 does
  # not run under it.
  xdotool key --delay 30 Delete ctrl+a
  confirm=$(wait_window '^Confirm$')
  size "$confirm" >"$out/confirm$tag.txt"
  sleep 0.3
  keys Return  # OK
  wait_gone '^Confirm$'
  sleep 1.5
  import -window "$main" "$out/deleted$tag.png"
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
# The desktop's resolution, the screen's size and the name of the run. At 192
# dpi a 1280 x 1024 screen cannot hold the window scaled by 2: it stays at 1.
for run in 96:2048x1536:96 144:2048x1536:144 192:2048x1536:192 192:1280x1024:192small; do
  IFS=: read -r dpi screen tag <<<"$run"
  rm -f "$db"
  "$mkdemodb" "$db" >/dev/null
  since=$(sqlite3 "$db" "select strftime('%Y-%m-%d 00:00:00.000', 'now', 'localtime', '-1 year')")
  expected=$(sqlite3 "$db" "select ChgNo from Changes where ChgDate >= '$since' order by ChgNo limit 5" |
    sed -n '3p;5p' | tr '\n' ' ')
  before=$(sqlite3 "$db" "select count(*) from Changes")

  # A display number apart from the other walks' (see user_walk.sh).
  xvfb-run -a -n 150 -s "-noreset -screen 0 ${screen}x24" bash "$0" --on-display "$work/bin" "$out" "$dpi" "$tag"

  after=$(sqlite3 "$db" "select count(*) from Changes")
  [ "$after" -eq $((before - 2)) ] || { echo "FAIL ($tag): $before documents before, $after after (expected two fewer)"; fail=1; }
  for no in $expected; do
    left=$(sqlite3 "$db" "select count(*) from Changes where ChgNo = '$no'")
    items=$(sqlite3 "$db" "select count(*) from ChgItem where ChgNo = '$no'")
    [ "$left" -eq 0 ] && [ "$items" -eq 0 ] || { echo "FAIL ($tag): document $no or its items still there"; fail=1; }
  done
done

# Whole windows, twice as large, and every window of a run at the same factor.
for w in main:96:794x506 main:144:794x506 main:192:1588x1012 main:192small:794x506 \
  dialog:96:342x135 dialog:144:342x135 dialog:192:684x270 dialog:192small:342x135 \
  confirm:144:"$(cat "$out/confirm96.txt")" confirm:192small:"$(cat "$out/confirm96.txt")"; do
  IFS=: read -r name tag expected <<<"$w"
  [ "$(cat "$out/$name$tag.txt")" = "$expected" ] || { echo "FAIL: $name window $(cat "$out/$name$tag.txt") in run $tag, expected $expected"; fail=1; }
done
IFS=x read -r cw ch <"$out/confirm96.txt"
[ "$(cat "$out/confirm192.txt")" = "$((2 * cw))x$((2 * ch))" ] ||
  { echo "FAIL: the confirmation is $(cat "$out/confirm192.txt") at 192 dpi, ${cw}x${ch} at 96"; fail=1; }
# On the small screen the window opens inside it.
read -r x y <"$out/place192small.txt"
if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + 794)) -gt 1280 ] || [ $((y + 506)) -gt 1024 ]; then
  echo "FAIL: on a 1280x1024 screen the window opens at $x,$y"
  fail=1
fi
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
[ "$fail" -eq 0 ] && echo "keyboard walk passed at 96, 144 and 192 dpi and on a small screen at 192"
exit "$fail"
