#!/usr/bin/env bash
# Builds the Debian packages of the program (quorvix) and of the reference service
# (quorvix-service) from the `release` preset into build/packages, and checks them with lintian.
# Needs the build dependencies of debian/control (scripts/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dpkg-checkbuilddeps
if [ ! -d web/node_modules ]; then
  echo "web/node_modules is missing: run scripts/setup.sh first" >&2
  exit 1
fi
mkdir -p build/packages
rm -f build/packages/*.deb
# The packages' files belong to root in the archives (dh_builddeb --root-owner-group): neither
# root nor fakeroot is needed to make them.
DEB_RULES_REQUIRES_ROOT=no debian/rules binary
# What dh leaves in debian/ (staging trees, substitution variables) goes; the release tree stays.
dh_clean
ls -l build/packages/*.deb
lintian --fail-on error,warning --info --display-info build/packages/*.deb
