# Shared by the scripts: installing Debian packages and building.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Building and running the program: the compiler and Qt, and what the program
# loads at run time (the window's font, the SVG icon plugin, Qt's translations).
BUILD_PACKAGES=(cmake make g++ qt6-base-dev libgl-dev fonts-dejavu-core fonts-dejavu-extra
    libqt6svg6 qt6-translations-l10n)
# The tests: GoogleTest, the sanitizer and fuzzer compiler, an X server,
# a window manager, and the accessibility bus with its Python client.
TEST_PACKAGES=(libgtest-dev clang libclang-rt-14-dev xvfb xauth xdotool x11-utils openbox
    at-spi2-core python3-pyatspi dbus-x11)
BENCH_PACKAGES=(libbenchmark-dev wamerican-insane)
# Building the Debian package and checking it.
PACKAGE_PACKAGES=(dpkg-dev debhelper file lintian desktop-file-utils appstream man-db xvfb xauth xdotool
    x11-utils)

# Installs the named packages that are missing; asks apt only when one is.
need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages (${missing[*]}): run as root, or install them first." >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build_tree DIR [cmake options...]: configures once, then builds.
build_tree() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -DWORDTRIE_STORE_ONLY=OFF -DWORDTRIE_FUZZ=OFF "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# Starts Xvfb when there is no display, for as long as the calling script runs.
ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
    export DISPLAY=":$n"
    local i
    for i in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        sleep 0.1
    done
    echo "Xvfb did not start on :$n" >&2
    exit 1
}
