#!/bin/sh
# Takes docs/main-window.png and docs/main-window-scale2.png again: the desktop program under
# Xvfb at 1280x800 with a window manager, at scale 1 and 2, showing a list that was downloaded
# from and checked against stand-ins. Everything runs inside a private network namespace that has
# only loopback (as root), so nothing reaches another address. Needs a build in build/.
set -eu
cd "$(dirname "$0")/.."
[ -x build/tessival ] && [ -x build/tessival-cli ] || {
  echo "build the programs first (cmake --build build)" >&2
  exit 1
}
sh scripts/install-deps.sh --screenshot
exec unshare --net sh -c 'ip link set lo up && exec sh scripts/screenshot/take.sh'
