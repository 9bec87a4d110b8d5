#!/usr/bin/env bash
# Builds the program and starts it on the embedded demo database. The demo
# database and a Database.ini that points at it are made beside the executable
# the first time; an existing Database.ini is never overwritten.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${STOREMAINT_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target storemaint mkdemodb

bin="$build/bin"
if [ ! -f "$bin/storemaint-demo.db" ]; then
  "$bin/mkdemodb" "$bin/storemaint-demo.db"
fi
if [ ! -f "$bin/Database.ini" ]; then
  cat > "$bin/Database.ini" <<'INI'
; Connection settings of storemaint. Host "sqlite:FILE" opens an SQLite file
; beside the program; a server name connects to SQL Server.
[Database]
Password=
Login=SA
DatabaseName=ZELPO
Host=sqlite:storemaint-demo.db
INI
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # The virtual display's key is kept in a known file, so that other programs
  # (a screenshot, xdotool) can reach the display; see the README.
  auth="$(cd "$build" && pwd)/xvfb.auth"
  echo "No display found: starting on a virtual X display (xvfb-run, key in $auth)." >&2
  echo "Ctrl+C stops the tool and the display; the README tells how to see it." >&2
  exec xvfb-run -a -f "$auth" -s "-screen 0 1280x1024x24" "$bin/storemaint"
fi
exec "$bin/storemaint"
