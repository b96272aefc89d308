#!/bin/sh
# The part of screenshot.sh that runs inside the private network namespace.
set -eu
proxies="" window="" display=""
work=$(mktemp -d)
cleanup() {
  # The window saves its folder as it ends: let it finish before the folder goes.
  kill $window 2>/dev/null && wait $window 2>/dev/null
  kill $proxies $display 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
home=$work/home
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

python3 scripts/screenshot/stand_in_proxies.py http:127.0.0.1:3128:0.04 http:127.0.0.2:8080:0.15 \
  http:127.0.0.4:80:0.4 socks5:127.0.0.3:1080:0.08 socks5:127.0.0.5:9050:0.25 &
proxies=$!
cli="build/tessival-cli --home $home"
cat >"$work/list.txt" <<'LIST'
127.0.0.1:3128
127.0.0.2:8080
127.0.0.4:80
socks5://127.0.0.3:1080
socks5://127.0.0.5:9050
127.0.0.6:3128
127.0.0.7:8118
socks4://127.0.0.8:1080
socks5://127.0.0.9:1080
127.0.0.10:8000@HTTPS
LIST
sleep 1
$cli import "$work/list.txt" >/dev/null
$cli options set check.connect-timeout 1 >/dev/null
$cli options set check.timeout 2 >/dev/null
$cli options set check.retries 0 >/dev/null
$cli check >/dev/null 2>&1 || true

Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
display=$!
sleep 1
DISPLAY=:77 build/tessival --home "$home" >/dev/null 2>&1 &
window=$!
sleep 5
xwd -display :77 -root -silent | xwdtopnm 2>/dev/null | pnmtopng >docs/main-window.png
echo "docs/main-window.png: $(wc -c <docs/main-window.png) bytes"
