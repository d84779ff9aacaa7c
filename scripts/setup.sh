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
if [ -n "$missing" ]; then
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing
fi
# The Windows build restores Microsoft's WebView2 SDK from NuGet with the .NET SDK's `dotnet`, which
# machines of this kind come with (Debian packages no .NET SDK).
if ! command -v dotnet >/dev/null; then
  echo "setup: the .NET SDK (dotnet) is not on PATH; scripts/windows-deps.sh needs it for the WebView2 SDK" >&2
  exit 1
fi
if [ ! -d "$root/web/node_modules" ] || [ "$root/web/package-lock.json" -nt "$root/web/node_modules/.package-lock.json" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
