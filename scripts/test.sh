#!/usr/bin/env bash
# Runs every test: the host and service GoogleTest suites (address and undefined sanitizers), the
# functional tests of the real program under Xvfb, the Windows backend's tests under wine64, the
# web interface's Vitest suites and its Playwright tests in Chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

# The Debian packages from the release preset (the program and the service only), checked with
# lintian, then installed, run, converted through, removed and purged as a user would.
bash scripts/package-deb.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo bash tests/packaging/debian_packages_test.sh build/packages

# The Windows program, cross-built with mingw-w64 (libcurl, Brotli and libsodium first, from
# Debian's sources): the host's unit tests, the Win32 facility tests, the resource check and the
# installer run under wine64 (several minutes on two cores).
bash scripts/windows-deps.sh
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows

cd web
npx tsc --noEmit -p .
npm test --silent
if grep -q '"e2e"' package.json; then npm run e2e --silent; fi
if grep -q '"test:service"' package.json; then
  QUORV_SERVICE_BIN="$root/build/ci/service/quorvix-service" npm run test:service --silent
fi
