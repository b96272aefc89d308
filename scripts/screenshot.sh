#!/bin/sh
# Takes docs/main-window.png again: the desktop program under Xvfb, showing a small list that
# was checked against stand-in proxies. Everything runs inside a private network namespace that
# has only loopback (as root), so nothing reaches another address. Needs a build in build/.
set -eu
cd "$(dirname "$0")/.."
[ -x build/tessival ] && [ -x build/tessival-cli ] || {
  echo "build the programs first (cmake --build build)" >&2
  exit 1
}
missing=""
for p in xvfb x11-apps netpbm python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
# shellcheck disable=SC2086
[ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
exec unshare --net sh -c 'ip link set lo up && exec sh scripts/screenshot/take.sh'
