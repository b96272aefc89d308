#!/bin/sh
# Installs the build into a fresh prefix and checks it as a Linux desktop would: the programs,
# the menu entry, the icon theme, the software-centre data, the man pages and the help; then
# builds the Debian package and reads what it holds and needs.
# usage: InstallTest.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A space in the prefix: the units must still run the installed program.
prefix="$work/install prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/tessival bin/tessival-cli \
    share/applications/org.example.tessival.desktop \
    share/metainfo/org.example.tessival.metainfo.xml \
    share/man/man1/tessival.1.gz share/man/man1/tessival-cli.1.gz \
    share/doc/tessival/Help.html share/icons/hicolor/scalable/apps/tessival.svg; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done
[ -x "$prefix/bin/tessival-cli" ] || fail "tessival-cli is not executable"

# The well-known sources' catalogue, where the installed program looks for it.
[ -s "$prefix/share/tessival/well-known-sources.txt" ] || fail "the catalogue is not installed"

# The user's units name the installed program and pass systemd's own check, the manual page
# they point at included (a user manager's check needs a runtime folder of its own).
units=$prefix/lib/systemd/user
for unit in tessival-refresh.service tessival-refresh.timer tessival-serve.service; do
  [ -s "$units/$unit" ] || fail "$unit not installed under lib/systemd/user"
done
grep -qxF "ExecStart=\"$prefix/bin/tessival-cli\" refresh" "$units/tessival-refresh.service" ||
  fail "tessival-refresh.service does not run the installed tessival-cli refresh"
grep -qx 'Persistent=true' "$units/tessival-refresh.timer" || fail "the timer is not persistent"
mkdir -m 700 "$work/runtime"
# verify also finds the program each ExecStart names, so a path split at its space fails here.
said=$(cd "$units" && MANPATH=$prefix/share/man XDG_RUNTIME_DIR=$work/runtime \
  systemd-analyze verify --user ./tessival-refresh.service ./tessival-refresh.timer \
  ./tessival-serve.service 2>&1) || fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify: $said"

# The services run sandboxed, and systemd's own rating of it is reported (lower is safer; 4.3 at
# the time of writing, 9.8 without a sandbox) and kept under 5, "OK".
for unit in tessival-refresh.service tessival-serve.service; do
  for setting in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=read-only PrivateTmp=yes \
      ConfigurationDirectory=tessival ReadWritePaths=%E/tessival 'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK'; do
    grep -qxF "$setting" "$units/$unit" || fail "$unit lacks $setting"
  done
  said=$(cd "$units" && XDG_RUNTIME_DIR=$work/runtime \
    systemd-analyze security --offline=yes --user "./$unit" 2>&1) ||
    fail "systemd-analyze security $unit: $said"
  exposure=$(echo "$said" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || fail "systemd-analyze security $unit gave no exposure: $said"
  echo "systemd-analyze security: $unit exposure $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e < 5.0) }' || fail "$unit exposure $exposure (5.0 or more)"
done
grep -qx 'MemoryMax=1G' "$units/tessival-refresh.service" || fail "the refresh has no memory cap"

# Each theme size holds a PNG drawn at that size (width and height from the IHDR chunk).
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/tessival.png
  [ -s "$png" ] || fail "no ${size}x${size} icon"
  dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dimensions" = "${size}x${size}" ] || fail "${size}x${size} icon is $dimensions"
done

# Both validators pass without a word: hints and pedantic notes count as failures.
said=$(desktop-file-validate "$prefix/share/applications/org.example.tessival.desktop" 2>&1) ||
  fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"
said=$(appstreamcli validate --no-net --pedantic --explain \
  "$prefix/share/metainfo/org.example.tessival.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $said"
if echo "$said" | grep -q '^[EWIP]:'; then fail "appstreamcli validate: $said"; fi
grep -q '^Icon=tessival$' "$prefix/share/applications/org.example.tessival.desktop" ||
  fail "the menu entry names another icon"

# The installed command line runs from its new place.
"$prefix/bin/tessival-cli" --help >/dev/null || fail "installed tessival-cli --help"

# The Debian package: installs under /usr and names the libraries the programs need.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/tessival_*.deb)
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tessival ./usr/bin/tessival-cli \
    ./usr/share/applications/org.example.tessival.desktop \
    ./usr/share/icons/hicolor/48x48/apps/tessival.png ./usr/share/man/man1/tessival-cli.1.gz \
    ./usr/share/doc/tessival/Help.html ./usr/share/tessival/well-known-sources.txt \
    ./usr/lib/systemd/user/tessival-refresh.service ./usr/lib/systemd/user/tessival-refresh.timer \
    ./usr/lib/systemd/user/tessival-serve.service; do
  echo "$contents" | grep -q " $file\$" || fail "$file missing from the package"
done
size=$(stat -c %s "$deb")
[ "$size" -lt 10485760 ] || fail "the package is $size bytes (10 MiB at most)"
for program in ./usr/bin/tessival ./usr/bin/tessival-cli; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "$program" >"$work/program"
  if readelf -S "$work/program" | grep -q '\.debug_info'; then fail "$program is not stripped"; fi
done
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/lib/systemd/user/tessival-serve.service)
echo "$packaged" | grep -qx 'ExecStart="/usr/bin/tessival-cli" serve' ||
  fail "the packaged tessival-serve.service does not run /usr/bin/tessival-cli serve"
for setting in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes; do
  echo "$packaged" | grep -qx "$setting" || fail "the packaged tessival-serve.service lacks $setting"
done
for file in ./usr/share/doc/tessival/copyright ./usr/share/doc/tessival/changelog.gz; do
  echo "$contents" | grep -q " $file\$" || fail "$file missing from the package"
done
if command -v lintian >/dev/null; then
  errors=$(lintian "$deb" 2>&1 | grep '^E:' || true)
  [ -z "$errors" ] || fail "lintian: $errors"
fi
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libcurl4 libglib2.0-0 libqt6svg6; do
  echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
done
echo "ok: $(basename "$deb")"
