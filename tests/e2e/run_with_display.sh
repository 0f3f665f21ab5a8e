#!/usr/bin/env bash
# Runs a command inside a fresh virtual X display with a window manager.
#   bash run_with_display.sh COMMAND [ARG...]
# Starts Xvfb on a free display (1920x1080x24) and openbox in it, waits until
# the window manager is up, runs COMMAND with DISPLAY set, then stops both.
# Exits with COMMAND's status (or 125 when the display could not be set up).
# Needs no display of its own; works as root.
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvani-display.XXXXXX") || exit 125
xvfb_pid=""
wm_pid=""

stop_all() {
  for pid in $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
  done
  for pid in $wm_pid $xvfb_pid; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail_setup() {
  echo "run_with_display: $1" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 125
}

# Xvfb picks a free display itself and writes its number to the pipe.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
  3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_number=""
if ! read -r -t 30 display_number <"$work/displayfd" || [ -z "$display_number" ]; then
  fail_setup "Xvfb did not start"
fi
export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY
# A runtime folder of this run's own: the accessibility bus and other
# per-session sockets live there, apart from runs beside this one.
mkdir -m 700 "$work/runtime" || fail_setup "cannot make the runtime folder"
export XDG_RUNTIME_DIR="$work/runtime"

# openbox's own settings; its user folders go to the scratch folder.
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!

wm_up=""
for _ in $(seq 200); do
  kill -0 "$wm_pid" 2>/dev/null || fail_setup "openbox exited"
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    wm_up=yes
    break
  fi
  sleep 0.1
done
[ -n "$wm_up" ] || fail_setup "openbox did not come up within 20 s"

"$@"
status=$?
exit "$status"
