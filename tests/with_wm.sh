#!/usr/bin/env bash
# Runs a command on the current display with a window manager (openbox)
# framing its windows, and ends the window manager afterwards.
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The next test may start only once this manager is gone.
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true' EXIT
# The manager announces itself on the root window once it runs: a window
# of its own, named there. A manager that just ended may have left the
# name of a window that no longer exists.
wm_runs() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -q '"Openbox"'
}
for _ in $(seq 200); do
    wm_runs && break
    kill -0 "$wm" 2>/dev/null || { echo "openbox did not start" >&2; exit 1; }
    sleep 0.1
done
wm_runs || { echo "openbox did not start" >&2; exit 1; }
WORDTRIE_TEST_WM=1 "$@"
