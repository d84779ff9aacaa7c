#!/usr/bin/env bash
# The per-user installer under wine: a silent install puts the program and its uninstaller in the
# chosen folder without administrator rights and registers the uninstall entry; the uninstaller
# removes the program, that entry and the start-at-log-in value the program may have set.
# A build with web views also installs the WebView2 loader beside the program, and the uninstaller
# removes it.
# Usage: installer_test.sh <wine_run.sh> <wine prefix> <setup.exe> [loader|no-loader]
set -euo pipefail
wine_run=${1:?usage: installer_test.sh <wine_run.sh> <wine prefix> <setup.exe> [loader|no-loader]}
prefix=$2
setup=$3
loader=${4:-no-loader}
wine() { "$wine_run" "$prefix" "$@"; }
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvix'
target='C:\quorvix-installer-test'
unix_target="$prefix/drive_c/quorvix-installer-test"
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

rm -rf "$unix_target"
wine "$setup" /S "/D=$target"
[[ -f "$unix_target/Quorvix.exe" ]] || fail "the program is not installed"
[[ -f "$unix_target/uninstall.exe" ]] || fail "the uninstaller is not installed"
if [[ $loader == loader ]]; then
  [[ -f "$unix_target/WebView2Loader.dll" ]] || fail "the WebView2 loader is not installed"
fi
wine reg query "$uninstall_key" /v DisplayVersion 2> /dev/null | grep -q '1\.0\.4' ||
  fail "no uninstall entry with the version"

# What the program writes when start at log-in is switched on.
wine reg add "$run_key" /v Quorvix /t REG_SZ /d "\"$target\\Quorvix.exe\"" /f > /dev/null
wine "$target\\uninstall.exe" /S "_?=$target"
[[ ! -e "$unix_target/Quorvix.exe" ]] || fail "the uninstaller left the program"
[[ ! -e "$unix_target/WebView2Loader.dll" ]] || fail "the uninstaller left the WebView2 loader"
if wine reg query "$run_key" /v Quorvix > /dev/null 2>&1; then
  fail "the uninstaller left the Run value"
fi
if wine reg query "$uninstall_key" > /dev/null 2>&1; then
  fail "the uninstaller left its uninstall entry"
fi
rm -rf "$unix_target"
((failures == 0)) || exit 1
echo "installer: installed per user, uninstalled with the Run value"
