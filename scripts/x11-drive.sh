# Sourced by the scripts that drive storemaint on an X display with xdotool
# (scripts/screenshot.sh, tests/app/user_walk.sh). They set `pid` (the running
# program), `log` (its output) and `who` (the name their messages start with).

# Waits for a visible window whose name matches, prints its id.
wait_window() {
  local id
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || { echo "$who: storemaint ended early:" >&2; cat "$log" >&2; exit 1; }
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  echo "$who: no window '$1' appeared" >&2
  exit 1
}

# Waits until no visible window matches.
wait_gone() {
  for _ in $(seq 1 150); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  echo "$who: window '$1' did not close" >&2
  exit 1
}

# Clicks at X,Y of a window's client area.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.5
}
