#!/usr/bin/env bash
# The program cannot be configured without the tray library: without it close-to-tray (on by
# default) could be neither turned on nor left. Configures the project with a pkg-config that knows
# every package but that one, and expects a refusal naming it.
# Usage: tray_required_test.sh <source dir>
set -euo pipefail
source_dir=$(readlink -f "$1")
work=$(mktemp -d /tmp/quorv-tray-required.XXXXXX)
trap 'rm -rf "$work"' EXIT

real=$(command -v pkg-config)
cat >"$work/pkg-config" <<WRAPPER
#!/usr/bin/env bash
for arg in "\$@"; do
  case "\$arg" in *ayatana-appindicator*)
    echo "Package ayatana-appindicator3-0.1 was not found in the pkg-config search path." >&2
    exit 1 ;;
  esac
done
exec "$real" "\$@"
WRAPPER
chmod +x "$work/pkg-config"

configure() {
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DQUORV_BUILD_TESTS=OFF -DQUORV_BUILD_BENCH=OFF \
    -DQUORV_BUILD_SERVICE=OFF -DQUORV_WEB_DIST="$work/dist" "$@" >"$work/configure.log" 2>&1
}

mkdir -p "$work/dist"
if configure -DPKG_CONFIG_EXECUTABLE="$work/pkg-config"; then
  echo "FAIL the program configures without the tray library"
  exit 1
fi
if ! grep -q "ayatana-appindicator3-0.1" "$work/configure.log"; then
  echo "FAIL the refusal does not name the tray library:"
  tail -20 "$work/configure.log"
  exit 1
fi
echo "PASS configuring without the tray library is refused, naming it"
