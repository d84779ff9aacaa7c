#!/usr/bin/env bash
# How the WebView2 loader comes with the program: Quorvix.exe imports WebView2Loader.dll (and its
# environment and version calls from it), the DLL from the SDK package sits beside it, and apart
# from it the program imports only system DLLs.
# Usage: loader_check.sh <objdump> <Quorvix.exe>
set -euo pipefail
objdump=${1:?usage: loader_check.sh <objdump> <Quorvix.exe>}
program=${2:?usage: loader_check.sh <objdump> <Quorvix.exe>}
imports=$("$objdump" -p "$program")
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
grep -q 'DLL Name: WebView2Loader.dll' <<<"$imports" || fail "Quorvix.exe does not import WebView2Loader.dll"
for call in CreateCoreWebView2EnvironmentWithOptions GetAvailableCoreWebView2BrowserVersionString; do
  grep -q "$call" <<<"$imports" || fail "Quorvix.exe does not import $call"
done
[[ -f "$(dirname "$program")/WebView2Loader.dll" ]] || fail "WebView2Loader.dll is not beside Quorvix.exe"
# Every other import is a DLL Windows itself provides (no compiler runtime, no libcurl).
others=$(sed -n 's/.*DLL Name: //p' <<<"$imports" | grep -v -i -x 'WebView2Loader.dll' |
  grep -v -i -E '^(api-ms-win-.*|kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|shlwapi|shcore|comdlg32|dwmapi|version|ws2_32|crypt32|bcrypt|secur32|iphlpapi|wldap32|normaliz|msvcrt|ucrtbase|comctl32|uxtheme|imm32|winmm|rpcrt4|ntdll|userenv|dbghelp)\.dll$' || true)
[[ -z "$others" ]] || fail "Quorvix.exe imports DLLs Windows does not have: $others"
((failures == 0)) || exit 1
echo "loader: Quorvix.exe imports WebView2Loader.dll, which ships beside it"
