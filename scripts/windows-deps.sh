#!/usr/bin/env bash
# Cross-builds the C libraries the Windows program links statically — Brotli, libsodium and libcurl
# (Schannel for TLS, HTTP only) — from Debian's own source packages, Debian's patches applied, into
# a prefix the `windows` CMake preset finds them in. Debian ships no mingw builds of these three.
# Also cpp-httplib's single header, for the unit tests' loopback server, and Microsoft's WebView2
# SDK from NuGet.
# Safe to run again: a prefix that is complete for these versions is kept.
# Usage: scripts/windows-deps.sh [prefix]     default: build/windows-deps
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build/windows-deps}
host=x86_64-w64-mingw32
jobs=$(nproc)
packages=(brotli libsodium curl)
stamp="$prefix/.built-from"

# Debian's source index, kept apart from the system's apt lists: only the main archive (its point
# releases carry the security fixes too). Mirrors do not always keep the security archive's source
# pool, and a system-wide deb-src entry would change what the machine's own apt sees.
apt_dir="$prefix/.apt"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache"
cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename-updates main
LIST
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/none"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update -qq >"$apt_dir/update.log" 2>&1 || {
  cat "$apt_dir/update.log" >&2
  echo "windows-deps: cannot read Debian's source index" >&2
  exit 1
}
showsrc_version() { apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1; }

# cpp-httplib, header-only as its authors ship it (Debian's binary package splits it into a
# shared library): the loopback HTTP server of the host's unit tests.
httplib_version=$(showsrc_version cpp-httplib)
httplib_stamp="$prefix/include/.httplib-from"
if [ -z "$httplib_version" ]; then
  echo "windows-deps: Debian's source index lists no cpp-httplib" >&2
  exit 1
fi
if [ ! -f "$httplib_stamp" ] || [ "$(cat "$httplib_stamp")" != "$httplib_version" ]; then
  httplib_work=$(mktemp -d "${TMPDIR:-/tmp}/quorv-httplib.XXXXXX")
  (cd "$httplib_work" && apt-get "${apt_options[@]}" source -qq cpp-httplib >/dev/null 2>&1)
  mkdir -p "$prefix/include"
  cp "$(find "$httplib_work" -maxdepth 2 -name httplib.h | head -1)" "$prefix/include/httplib.h"
  echo "$httplib_version" >"$httplib_stamp"
  rm -rf "$httplib_work"
fi

# Microsoft's WebView2 SDK (headers and loader of the web views), by its NuGet package name through
# the ordinary client: a packages-only project restored in locked mode, so the version and the
# package's content hash are the ones its lock file records. The `windows` preset takes the
# package's build/native folder through the link below.
webview2_project="$root/packaging/windows/webview2-sdk"
webview2_link="$prefix/webview2-sdk"
webview2_stamp="$prefix/.webview2-from"
webview2_wanted=$(cat "$webview2_project/WebView2Sdk.csproj" "$webview2_project/packages.lock.json" | sha256sum | cut -d' ' -f1)
if [ ! -f "$webview2_link/include/WebView2.h" ] || [ ! -f "$webview2_stamp" ] ||
  [ "$(cat "$webview2_stamp")" != "$webview2_wanted" ]; then
  command -v dotnet >/dev/null || { echo "windows-deps: the .NET SDK (dotnet) restores the WebView2 SDK; it is not on PATH" >&2; exit 1; }
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$webview2_project/WebView2Sdk.csproj" \
    --locked-mode --packages "$prefix/nuget" -p:QuorvRestoreDir="$prefix/webview2-restore/" \
    >"$prefix/webview2-restore.log" 2>&1 || {
    cat "$prefix/webview2-restore.log" >&2
    echo "windows-deps: the WebView2 SDK could not be restored" >&2
    exit 1
  }
  webview2_version=$(sed -n 's/.*"resolved": "\(.*\)".*/\1/p' "$webview2_project/packages.lock.json")
  ln -sfn "$prefix/nuget/microsoft.web.webview2/$webview2_version/build/native" "$webview2_link"
  [ -f "$webview2_link/include/WebView2.h" ] || { echo "windows-deps: the restored WebView2 package has no build/native/include/WebView2.h" >&2; exit 1; }
  echo "$webview2_wanted" >"$webview2_stamp"
fi

wanted=$(for p in "${packages[@]}"; do v=$(showsrc_version "$p"); [ -z "$v" ] || echo "$p $v"; done)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  echo "windows-deps: $prefix is up to date"
  exit 0
fi
if [ -z "$wanted" ] || [ "$(echo "$wanted" | wc -l)" -ne ${#packages[@]} ]; then
  echo "windows-deps: Debian's source index lacks one of: ${packages[*]}" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorv-windows-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix/lib" "$prefix/include/curl" "$prefix/include/brotli" "$prefix/include/sodium" \
  "$prefix/include/sodium.h"
mkdir -p "$prefix"
cd "$work"
apt-get "${apt_options[@]}" source -qq "${packages[@]}" >/dev/null 2>"$work/apt-source.log" || { cat "$work/apt-source.log" >&2; exit 1; }
source_dir() { find "$work" -maxdepth 1 -type d -name "$1-[0-9]*" | head -1; }

# Brotli: the decoder and encoder libraries, no tools.
cmake -S "$(source_dir brotli)" -B "$work/build-brotli" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR= \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/build-brotli" -j "$jobs" --target brotlidec-static brotlienc-static brotlicommon-static >/dev/null
mkdir -p "$prefix/lib" "$prefix/include" "$prefix/lib/pkgconfig"
cp -r "$(source_dir brotli)/c/include/brotli" "$prefix/include/"
for lib in common dec enc; do cp "$work/build-brotli/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"; done
for lib in dec enc; do
  cat >"$prefix/lib/pkgconfig/libbrotli$lib.pc" <<PC
prefix=$prefix
Name: libbrotli$lib
Description: Brotli $lib library (static, mingw-w64)
Version: 1.0.9
Libs: -L\${prefix}/lib -lbrotli$lib -lbrotlicommon
Cflags: -I\${prefix}/include
PC
done

# libsodium: static, no tests.
(cd "$(source_dir libsodium)" &&
  { [ -x configure ] || autoreconf -fi >/dev/null 2>&1; } &&
  ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CC=$host-gcc-posix >/dev/null &&
  make -s -j "$jobs" >/dev/null && make -s install >/dev/null)

# libcurl: HTTP(S) only, TLS through Windows' Schannel, Brotli content decoding.
(cd "$(source_dir curl)" &&
  ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CC=$host-gcc-posix --with-schannel --without-openssl --without-libpsl --without-libidn2 \
    --without-nghttp2 --without-zstd --without-zlib --with-brotli="$prefix" \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-docs 2>/dev/null >/dev/null &&
  make -s -j "$jobs" -C lib >/dev/null && make -s -C lib install >/dev/null &&
  make -s -C include install >/dev/null && make -s install-pkgconfigDATA >/dev/null)

echo "$wanted" >"$stamp"
echo "windows-deps: built into $prefix"
