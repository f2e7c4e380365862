#!/usr/bin/env bash
# Runs a command on a private D-Bus session whose accessibility bus is up, so
# that Qt programs talk AT-SPI as they do for a screen reader.
set -euo pipefail
if [ -z "${WORDTRIE_A11Y_SESSION:-}" ]; then
    export WORDTRIE_A11Y_SESSION=1
    exec timeout -k 10 300 dbus-run-session -- "$0" "$@"
fi
# Starts the accessibility bus and waits for it to answer.
timeout 30 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec "$@"
