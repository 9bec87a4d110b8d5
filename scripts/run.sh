#!/usr/bin/env bash
# Builds the program and starts it on the embedded demo database. The demo
# database and a Database.ini that points at it are made beside the executable
# the first time; an existing Database.ini is never overwritten.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${STOREMAINT_BUILD_DIR:-build}
# Only the program and the demo database's maker are built here, not the tests.
if [ ! -x "$build/bin/storemaint" ]; then
  echo "run.sh: building storemaint and the demo database's maker for the first time" \
    "(a few minutes on a 2-core machine; later starts build only what changed)." >&2
fi
echo "run.sh: configuring the build in $build ..." >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "run.sh: building storemaint and mkdemodb ..." >&2
cmake --build "$build" -j"$(nproc)" --target storemaint mkdemodb

bin="$build/bin"
if [ ! -f "$bin/storemaint-demo.db" ]; then
  echo "run.sh: making the demo database $bin/storemaint-demo.db ..." >&2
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
fi
# The process id of this copy of the tool, so that it alone can be stopped
# from another terminal: kill "$(cat build/storemaint.pid)".
pidfile="$(cd "$build" && pwd)/storemaint.pid"
start='echo $$ >"$1"; exec "$2"'
echo "run.sh: starting storemaint (process id in $pidfile)." >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -f "$auth" -s "-screen 0 1280x1024x24" bash -c "$start" run.sh "$pidfile" "$bin/storemaint"
fi
exec bash -c "$start" run.sh "$pidfile" "$bin/storemaint"
