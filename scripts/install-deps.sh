#!/bin/sh
# Installs what building and running need; with --test also the servers and tools the tests drive,
# with --screenshot the display, window manager and image tools scripts/screenshot.sh uses.
# Debian 12, as root.
set -eu

runtime_packages="cmake ninja-build g++ ccache pkg-config git ca-certificates libcli11-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libvulkan-dev libxkbcommon-dev
  libcurl4-openssl-dev libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas
  libqt6svg6 qt6-charts-dev libqt6opengl6-dev xvfb xauth
  libssl-dev libsqlite3-dev libgeoip-dev geoip-database libmaxminddb-dev nlohmann-json3-dev
  libhiredis-dev"

test_packages="libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev
  clang clang-format libclang-rt-14-dev lintian
  squid dante-server libpam-pwdfile nginx vsftpd openssl curl python3-prometheus-client
  tinyproxy microsocks privoxy apache2
  iproute2 util-linux procps python3 sqlite3 nmap nftables libproxy-tools libproxy1-plugin-gsettings
  dconf-gsettings-backend desktop-file-utils appstream dpkg-dev libkf5config-bin systemd
  haproxy redis-server"

screenshot_packages="xvfb x11-apps netpbm openbox adwaita-icon-theme fonts-dejavu-core python3"

packages=$runtime_packages
[ "${1:-}" = "--test" ] && packages="$packages $test_packages"
[ "${1:-}" = "--screenshot" ] && packages="$packages $screenshot_packages"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

# Servers installed for the tests must not start as system services: the tests start their own on loopback.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && made_policy=1
fi
trap '[ "$made_policy" = 1 ] && rm -f "$policy"' EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
