#!/usr/bin/env bash
# The Debian packages as a user meets them, on this machine (root; CI): reads back the desktop
# entry and the metainfo, installs both packages with apt, starts the installed service the way
# its systemd unit does (CI machines run no systemd) and converts once through it, runs the
# installed program under Xvfb, then removes and purges both and checks nothing is left.
# Usage: debian_packages_test.sh [folder with the .deb files, default build/packages]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
packages=$(readlink -f "${1:-$root/build/packages}")
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
program_deb=$packages/quorvix_${version}_amd64.deb
service_deb=$packages/quorvix-service_${version}_amd64.deb
unit=/lib/systemd/system/quorvix-service.service
work=$(mktemp -d /tmp/quorv-packages.XXXXXX)
failures=0
service_pid=""

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1${2:+  -- $2}"; failures=$((failures + 1)); }
check() { # check NAME COMMAND...
  local name=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then pass "$name"; else fail "$name" "$(head -c 2000 "$work/check.out")"; fi
}
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

[ "$(id -u)" -eq 0 ] || { echo "installs packages: run as root" >&2; exit 1; }
[ -f "$program_deb" ] && [ -f "$service_deb" ] || { echo "no packages in $packages" >&2; exit 1; }
if dpkg-query -W quorvix quorvix-service >/dev/null 2>&1; then
  echo "quorvix or quorvix-service is installed already: this test installs and purges them" >&2
  exit 1
fi

# --- what the packages hold, read back with the desktop's own tools
dpkg-deb -x "$program_deb" "$work/program"
check "desktop entry validates" desktop-file-validate "$work/program/usr/share/applications/com.quorv.desktop.desktop"
check "metainfo validates" appstreamcli validate --no-net --pedantic "$work/program/usr/share/metainfo/com.quorv.desktop.metainfo.xml"
check "desktop entry has the Chinese and English comment" \
  grep -q '^Comment\[zh_CN\]=.' "$work/program/usr/share/applications/com.quorv.desktop.desktop"
for size in 16 24 32 48 64 128 256 512; do
  icon=$work/program/usr/share/icons/hicolor/${size}x${size}/apps/quorvix.png
  check "icon ${size}x${size}" grep -q "PNG image data, $size x $size" <(file "$icon")
done
check "scalable icon" test -s "$work/program/usr/share/icons/hicolor/scalable/apps/quorvix.svg"
check "manual pages" test -s "$work/program/usr/share/man/man1/quorvix.1.gz"
check "the program depends on WebKitGTK 4.1, GTK 3 and the tray library" \
  bash -c "dpkg-deb -f '$program_deb' Depends | grep -q libwebkit2gtk-4.1-0 && dpkg-deb -f '$program_deb' Depends | grep -q libgtk-3-0 && dpkg-deb -f '$program_deb' Depends | grep -q libayatana-appindicator3-1"
check "the service depends on pandoc and Chromium" \
  bash -c "dpkg-deb -f '$service_deb' Depends | grep -q pandoc && dpkg-deb -f '$service_deb' Depends | grep -q chromium"

# --- install, as a user would (apt waits for the package database while another apt holds it)
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$program_deb" "$service_deb" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; echo "FAIL apt-get install"; exit 1; }
pass "apt-get install of both packages"
check "the service user exists" getent passwd quorvix-service
check "its data folder belongs to it" bash -c "[ \"\$(stat -c %U:%a /var/lib/quorvix-service)\" = quorvix-service:750 ]"
check "its settings are a conffile in /etc" bash -c "dpkg-query -W -f='\${Conffiles}' quorvix-service | grep -q /etc/quorvix-service/quorvix-service.conf"
check "the unit is enabled for start at boot" test -L /etc/systemd/system/multi-user.target.wants/quorvix-service.service
# (--man=no: container images often leave manual pages out.)
check "systemd-analyze verify accepts the unit" systemd-analyze verify --man=no "$unit"

# --- the service, started as its unit starts it: its user, its command line
# Its ports are fixed (the program expects them): another service there (a test of a build tree)
# would answer in its place, so wait for them to be free.
ports_busy() { ss -Hltn '( sport = :43117 or sport = :43118 )' | grep -q .; }
for _ in $(seq 300); do ports_busy || break; sleep 1; done
if ports_busy; then
  echo "FAIL ports 43117 and 43118 stay taken: $(ss -Hltnp '( sport = :43117 )')"
  exit 1
fi
user=$(sed -n 's/^User=//p' "$unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$user" ] && [ -n "$exec_start" ] || { echo "FAIL the unit names no User or ExecStart"; exit 1; }
home=$(getent passwd "$user" | cut -d: -f6)
# systemd's environment for a unit with User=: a clean one with the user's home.
# shellcheck disable=SC2086
env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin HOME="$home" USER="$user" LANG=C.UTF-8 \
  setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs -- $exec_start \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 600); do
  grep -q '^ready ' "$work/service.out" && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
ready=0
if grep -q '^ready 43117 43118$' "$work/service.out"; then ready=1; pass "the installed service is ready on 43117 and 43118"
else fail "the installed service is ready on 43117 and 43118" "$(cat "$work/service.err")"; fi

# Without it the rest would only repeat that failure: on to removal and purge.
if [ "$ready" -eq 1 ]; then

api=http://127.0.0.1:43117
token=$(curl -sf -X POST "$api/v11/register" -H 'Content-Type: application/json' \
  -d '{"username":"debtest01","password":"secret123"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["access_token"])' || true)
[ -n "$token" ] && pass "an account is made on the installed service" || fail "an account is made on the installed service"
answer=$(python3 -c 'import json; print(json.dumps({"answer": "# 安装测试\n\n| 列 | 值 |\n|---|---|\n| a | 1 |\n", "channel": "desktop"}))')
url=$(curl -sf -X POST "$api/v11/convert-to-word" -H 'Content-Type: application/json' \
  -H "Authorization: Bearer $token" -d "$answer" | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["url"])' || true)
if [ -n "$url" ] && curl -sf -o "$work/answer.docx" "$url" && unzip -p "$work/answer.docx" word/document.xml | grep -q '安装测试'; then
  pass "a Word conversion through the installed service (pandoc)"
else
  fail "a Word conversion through the installed service (pandoc)" "url=$url $(tail -5 "$work/service.err")"
fi
check "its data is in /var/lib/quorvix-service" test -s /var/lib/quorvix-service/service.db

# --- the installed program, started as the menu starts it, finding the service on loopback
if bash "$root/tests/functional/run.sh" "$(command -v quorvix)" "$work" installed_functional.py; then
  pass "the installed program under Xvfb"
else
  fail "the installed program under Xvfb"
fi

# The unit stops the service with SIGTERM: it ends cleanly.
kill -TERM "$service_pid" 2>/dev/null || true
status=0
wait "$service_pid" || status=$?
service_pid=""
[ "$status" -eq 0 ] && pass "the service stops cleanly on SIGTERM" || fail "the service stops cleanly on SIGTERM" "exit $status"
fi

# --- removal keeps the data and the settings; purge takes everything
dpkg-query -L quorvix quorvix-service | sort -u >"$work/files"
apt-get -o DPkg::Lock::Timeout=600 remove -y -qq quorvix quorvix-service >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
check "removal keeps the service's data" test -s /var/lib/quorvix-service/service.db
check "removal keeps the service's settings" test -f /etc/quorvix-service/quorvix-service.conf
check "removal keeps the service user" getent passwd quorvix-service
check "the program is gone after removal" bash -c "! command -v quorvix && [ ! -e /usr/sbin/quorvix-service ]"
check "the program package had nothing to keep" bash -c "! dpkg-query -W quorvix 2>/dev/null"
apt-get -o DPkg::Lock::Timeout=600 purge -y -qq quorvix-service >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge"; }
# (Folders such as /lib, a link to /usr/lib, are the system's.)
left=$(while read -r f; do { [ -f "$f" ] || [ -L "$f" ]; } && [ ! -d "$f" ] && echo "$f"; done <"$work/files"; \
  [ -d /usr/share/quorvix-service ] && echo /usr/share/quorvix-service; true)
[ -z "$left" ] && pass "no file of the packages is left" || fail "no file of the packages is left" "$left"
check "the data is gone after purge" test ! -e /var/lib/quorvix-service
check "the settings are gone after purge" test ! -e /etc/quorvix-service
check "the service user and group are gone" bash -c "! getent passwd quorvix-service && ! getent group quorvix-service"
check "no unit or unit link is left" bash -c "[ -z \"\$(find /etc/systemd /lib/systemd/system /var/lib/systemd -name 'quorvix-service*' 2>/dev/null)\" ]"
check "dpkg knows neither package" bash -c "! dpkg-query -W -f='\${Status}\n' quorvix quorvix-service 2>/dev/null | grep -q installed"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
