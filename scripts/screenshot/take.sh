#!/bin/sh
# The part of screenshot.sh that runs inside the private network namespace: fills a data folder
# with a list checked against stand-in proxies and downloaded from stand-in pages (loopback
# only), then shoots the window at scale 1 and 2.
set -eu
pids=""
work=$(mktemp -d)
cleanup() {
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
home=$work/home
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

python3 scripts/screenshot/stand_in_proxies.py \
  http:127.0.0.1:3128:0.04 http:127.0.0.2:8080:0.15 http:127.0.0.4:80:0.4 \
  http:127.0.0.11:3128:0.9 http:127.0.0.12:8118:0.07 http:127.0.0.14:8888:1.3 \
  socks5:127.0.0.3:1080:0.08 socks5:127.0.0.5:9050:0.25 socks5:127.0.0.13:1080:0.6 &
pids="$pids $!"

# Two proxy-list pages as the download bar's sources find them.
mkdir -p "$work/pages"
cat >"$work/pages/daily.html" <<'PAGE'
<html><body><table>
<tr><td>127.0.0.11</td><td>3128</td></tr><tr><td>127.0.0.12</td><td>8118</td></tr>
<tr><td>127.0.0.14</td><td>8888</td></tr><tr><td>127.0.0.15</td><td>3128</td></tr>
<tr><td>127.0.0.16</td><td>80</td></tr><tr><td>127.0.0.17</td><td>8080</td></tr>
</table></body></html>
PAGE
printf 'socks5://127.0.0.13:1080\nsocks5://127.0.0.18:1080\nsocks4://127.0.0.19:4145\n' \
  >"$work/pages/socks.txt"
python3 -m http.server --bind 127.0.0.1 8000 --directory "$work/pages" >/dev/null 2>&1 &
pids="$pids $!"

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
# The sources a new folder starts with name other hosts: only the stand-in pages stay.
while $cli web delete 1 >/dev/null 2>&1; do :; done
$cli web add http://127.0.0.1:8000/daily.html --name "Daily list" --remark "HTTP proxies" >/dev/null
$cli web add http://127.0.0.1:8000/socks.txt --name "SOCKS list" --remark "one a line" >/dev/null
$cli web add http://127.0.0.1:8000/gone.html --name "Old list" >/dev/null
$cli tasks add 127.0.0.1 127.0.0.254 --port 3128 --remark "this computer" >/dev/null
$cli tasks add 127.0.1.1 127.0.1.254 --port 1080 --type SOCKS5 >/dev/null
$cli download >/dev/null 2>&1 || true
$cli check >/dev/null 2>&1 || true

# One shot of the whole screen: the window maximised by a window manager, as a user sees it.
shoot() { # scale file
  Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  display=$!
  sleep 1
  DISPLAY=:77 openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  # A fresh profile each time: the first start's layout, which the shot is about.
  export XDG_CONFIG_HOME="$work/config-$1"
  DISPLAY=:77 XDG_CURRENT_DESKTOP=GNOME QT_SCALE_FACTOR=$1 build/tessival --home "$home" \
    >/dev/null 2>&1 &
  window=$!
  sleep 6
  xwd -display :77 -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$2"
  echo "$2: $(wc -c <"$2") bytes"
  # The window saves its folder as it ends: let it finish before the next start.
  kill $window && wait $window 2>/dev/null || true
  kill $wm $display 2>/dev/null || true
  wait $wm $display 2>/dev/null || true
}
shoot 1 docs/main-window.png
shoot 2 docs/main-window-scale2.png
