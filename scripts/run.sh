#!/bin/sh
# Installs what is needed, builds, and starts the desktop program (Debian 12, as root).
# Extra arguments go to the program, e.g. --home DIR.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DTESSIVAL_BUILD_TESTS=OFF >/dev/null
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting under Xvfb (xvfb-run). On a desktop session it opens in a window." >&2
  # xvfb-run picks the display number; the program's shell names it.
  exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    echo "Tessival runs on display $DISPLAY (Xvfb, 1280x800); Ctrl-C to stop." >&2
    exec ./build/tessival "$@"' tessival "$@"
fi
echo "Tessival runs on display ${DISPLAY:-$WAYLAND_DISPLAY}; Ctrl-C (or File > Exit) to stop." >&2
exec ./build/tessival "$@"
