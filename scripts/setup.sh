#!/usr/bin/env bash
# Installs what Quorvix needs to build, run and test on Debian 12: the Debian packages listed in
# .ci/packages.txt and the web interface's npm packages. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=$(grep -v '^\s*#' "$root/.ci/packages.txt" | tr '\n' ' ')
missing=$(for p in $packages; do dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"; done)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# The Windows build's C libraries are cross-built from Debian's source packages
# (scripts/windows-deps.sh): the same archives as the binary packages, as deb-src.
sources=/etc/apt/sources.list.d/debian.sources
source_list=/etc/apt/sources.list.d/quorvix-deb-src.sources
update=""
[ -n "$missing" ] && update=1
if [ -f "$sources" ] && [ ! -f "$source_list" ] && ! grep -q '^Types:.*deb-src' "$sources"; then
  sed 's/^Types: deb$/Types: deb-src/' "$sources" | $sudo tee "$source_list" >/dev/null
  update=1
fi
[ -n "$update" ] && $sudo apt-get update -qq
if [ -n "$missing" ]; then
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing
fi
if [ ! -d "$root/web/node_modules" ] || [ "$root/web/package-lock.json" -nt "$root/web/node_modules/.package-lock.json" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
