#!/usr/bin/env bash
# Renders quorvix.svg into the PNG sizes, the Linux icon theme sizes (hicolor/, installed by the
# Debian package) and the Windows .ico with Debian's Chromium.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$here/quorvix.svg" "$tmp/"
for s in 16 24 32 48 64 128 256 512; do
  printf '<html><body style="margin:0"><img src="quorvix.svg" width="%s" height="%s" style="display:block"></body></html>' "$s" "$s" >"$tmp/$s.html"
  /usr/lib/chromium/chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
    --hide-scrollbars --default-background-color=00000000 --window-size="$s,$s" \
    --screenshot="$tmp/$s.png" "file://$tmp/$s.html" >/dev/null 2>&1
done
for s in 16 24 32 48 64 128 256 512; do
  mkdir -p "$here/hicolor/${s}x${s}"
  cp "$tmp/$s.png" "$here/hicolor/${s}x${s}/quorvix.png"
done
cp "$tmp/128.png" "$here/128x128.png"
cp "$tmp/256.png" "$here/128x128@2x.png"
cp "$tmp/64.png" "$here/icon.png"
cp "$tmp/32.png" "$here/32x32.png"
python3 "$here/pack_ico.py" "$here/icon.ico" "$tmp"/{16,24,32,48,64,256}.png
