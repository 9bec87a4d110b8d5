#!/usr/bin/env bash
# Makes docs/screenshot.png: the tool on the demo database, connected, queried
# and with two documents marked, on a virtual X display (xvfb-run) and driven by
# real mouse clicks (xdotool).
#
# The program is installed into a scratch folder with a demo database and a
# Database.ini of its own, so the build folder's Database.ini is not touched.
set -euo pipefail

# The part that runs on the virtual display: start the program from INSTALL_DIR,
# click through it, write the main window's picture to OUTPUT.
if [ "${1:-}" = "--on-display" ]; then
  bin=$2
  output=$3
  log=$4

  "$bin/storemaint" >"$log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT

  who=screenshot
  . "$(dirname "$0")/x11-drive.sh"

  # The notice box: 確定 sits in the bottom panel at (150, 73 + 10), 95 x 30.
  notice=$(wait_window '^注意事項$')
  sleep 0.5
  click "$notice" 197 98
  wait_gone '^注意事項$'

  main=$(wait_window '^資料維護－工具程式$')
  # Tool-bar buttons, 50 high at y 2: 連線資料庫 at x 0 (100 wide), 查詢資料 at
  # 207 and 選取 at 528 (107 wide).
  click "$main" 50 27
  sleep 1
  click "$main" 260 27

  # The query range dialog, captioned after the page: empty numbers and
  # today's dates ask for every document of today; 查詢 at (64, 80), 90 x 28.
  dialog=$(wait_window '資料查詢$')
  sleep 0.5
  # The begin date one year back, so that the list holds more than today's documents.
  click "$dialog" 105 55
  xdotool key Down
  sleep 0.3
  click "$dialog" 109 94
  wait_gone '資料查詢$'
  sleep 1.5

  # Mark the second document with 選取 and the fourth with a double click on its box.
  click "$main" 90 131
  click "$main" 581 27
  xdotool mousemove --window "$main" 37 175 click --repeat 2 --delay 80 1
  sleep 0.5
  # The pointer away, so no button is drawn hovered.
  xdotool mousemove 0 0
  sleep 1

  import -window "$main" "$output"
  exit 0
fi

cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

build=${STOREMAINT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target storemaint mkdemodb storemaint_icon

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/storemaint" >/dev/null
bin=$tmp/storemaint/bin
"$bin/mkdemodb" "$bin/storemaint-demo.db" >/dev/null
cat >"$bin/Database.ini" <<'INI'
[Database]
Password=
Login=SA
DatabaseName=ZELPO
Host=sqlite:storemaint-demo.db
INI

mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" \
  bash "$root/scripts/screenshot.sh" --on-display "$bin" "$tmp/screenshot.png" "$tmp/storemaint.log"
mv "$tmp/screenshot.png" docs/screenshot.png
echo "docs/screenshot.png written."
