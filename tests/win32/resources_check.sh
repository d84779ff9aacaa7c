#!/usr/bin/env bash
# Reads a Windows executable's resources back with icoutils and checks what Explorer and the
# loader see: the version block (1.0.4.0, "quorv", "Quorvix"), icon group 32512 with its 16, 24,
# 32, 48, 64 and 256 px 32-bit images, and the manifest (common controls v6, per-monitor DPI).
# Usage: resources_check.sh <program.exe>
set -euo pipefail
program=${1:?usage: resources_check.sh <program.exe>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check <what> <command...>
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# The version block is UTF-16: read its strings as text.
wrestool -x --raw -t 16 "$program" > "$work/version.bin"
iconv -f UTF-16LE -t UTF-8 "$work/version.bin" 2> /dev/null | tr -c '[:print:]' '\n' > "$work/version.txt" || true
for pair in "FileVersion 1.0.4.0" "ProductVersion 1.0.4.0" "CompanyName quorv" "ProductName Quorvix" \
            "FileDescription Quorvix" "OriginalFilename Quorvix.exe"; do
  key=${pair%% *}
  value=${pair#* }
  check "$key is $value" grep -A2 -x "$key" "$work/version.txt" | grep -qx "$value"
done
# The fixed part (little-endian words): the VS_FIXEDFILEINFO signature 0xFEEF04BD, its structure
# version, then file and product version as MS/LS pairs, 0x00010000 0x00040000 each (1.0.4.0).
check "fixed file version 1.0.4.0" \
  bash -c "od -An -tx1 -v '$work/version.bin' | tr -d ' \n' | grep -q 'bd04effe0000010000000100000004000000010000000400'"

# Icon group 32512 and the sizes it lists.
check "icon group 32512" bash -c "wrestool -l -t 14 '$program' | grep -q -- '--name=32512'"
wrestool -x -t 14 -n 32512 "$program" > "$work/icon.ico"
sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*--bit-depth=\([0-9]*\).*/\1x\2/p' | sort -n | tr '\n' ' ')
check "icon sizes (got: $sizes)" test "$sizes" = "16x32 24x32 32x32 48x32 64x32 256x32 "

# The manifest (resource type 24, id 1).
wrestool -x --raw -t 24 -n 1 "$program" > "$work/manifest.xml"
check "manifest asks for common controls 6" grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest.xml"
check "manifest is per-monitor DPI aware" grep -q 'PerMonitorV2' "$work/manifest.xml"

if ((failures > 0)); then
  echo "$failures resource check(s) failed for $program"
  exit 1
fi
echo "resources of $program: version 1.0.4.0, icon group 32512 ($sizes), manifest"
