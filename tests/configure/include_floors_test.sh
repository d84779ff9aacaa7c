#!/usr/bin/env bash
# The host's sources are built in floors that only look down:
#   base -> platform -> shell -> core -> clipboard, shortcut -> app -> main.cpp
# Walks every source under <src dir> and names each file and line that breaks a rule:
#   - an include of a higher floor (or of a sibling on the same floor: clipboard and shortcut);
#   - above platform/: an operating-system header, or a preprocessor test of the operating system;
#   - in platform/: an interface header that includes a backend, or a backend that includes
#     another one (gtk/ may use posix/, which Linux and macOS share).
# Exits 1 when anything is found. Usage: include_floors_test.sh <src dir>
set -euo pipefail
src_dir=${1:?usage: include_floors_test.sh <src dir>}
cd "$src_dir"

awk '
function floor_of(folder) {
  if (folder == "base") return 0
  if (folder == "platform") return 1
  if (folder == "shell") return 2
  if (folder == "core") return 3
  if (folder == "clipboard" || folder == "shortcut") return 4
  if (folder == "app") return 5
  if (folder == "") return 6  # src/main.cpp, the executable
  return -1                    # not a floor (tools/, the generated configuration)
}
function report(text) {
  printf "%s:%d: %s\n", FILENAME, FNR, text
  failures++
}
FNR == 1 {
  path = FILENAME
  sub(/^\.\//, "", path)
  n = split(path, parts, "/")
  folder = n > 1 ? parts[1] : ""
  backend = (folder == "platform" && n > 2) ? parts[2] : ""
  mine = floor_of(folder)
}
mine < 0 { next }
/^[ \t]*#[ \t]*include[ \t]*[<"]/ {
  target = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", target)
  sub(/[>"].*$/, "", target)
  if (index($0, "\"") > 0 && split(target, tparts, "/") > 1) {
    theirs = floor_of(tparts[1])
    if (theirs >= 0 && tparts[1] != folder && theirs >= mine) {
      report("includes " target ": " tparts[1] "/ is not below " (folder == "" ? "main.cpp" : folder "/"))
    }
    if (folder == "platform" && tparts[1] == "platform" && split(target, t2, "/") > 2) {
      if (backend == "") {
        report("the interface includes the backend header " target)
      } else if (t2[2] != backend && !(backend == "gtk" && t2[2] == "posix")) {
        report("the " backend "/ backend includes another backend: " target)
      }
    }
  }
  if (mine > 1 && target ~ /^(windows\.h|winsock2?\.h|ws2tcpip\.h|shlobj\.h|shellapi\.h|shlwapi\.h|objbase\.h|combaseapi\.h|io\.h|direct\.h|process\.h|wrl\/|WebView2|gtk\/|gdk\/|glib|gio\/|webkit2\/|libayatana-appindicator\/|X11\/|unistd\.h|sys\/|fcntl\.h|pthread\.h|dlfcn\.h|poll\.h|spawn\.h|mach\/|CoreFoundation\/|Cocoa\/|AppKit\/|Foundation\/)/) {
    report("includes the operating-system header <" target "> above platform/")
  }
  next
}
mine > 1 && /^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)/ && /(_WIN32|_WIN64|__linux__|__linux|__APPLE__|__MACH__|__unix__|__FreeBSD__)/ {
  report("tests the operating system above platform/: " $0)
}
END {
  if (failures > 0) {
    printf "%d include-floor rule(s) broken\n", failures
    exit 1
  }
}
' $(find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) | sort)
