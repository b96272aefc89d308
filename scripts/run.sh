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
  exec xvfb-run -a -s "-screen 0 1280x800x24" ./build/tessival "$@"
fi
exec ./build/tessival "$@"
