# cmake -DCONFIG_DIR=... -DPROFILE=... -DOUT=... -P generate_config.cmake
file(READ ${CONFIG_DIR}/app.json APP)
file(READ ${CONFIG_DIR}/share_platforms.json PLATFORMS)
file(READ ${CONFIG_DIR}/formats.json FORMATS)
file(READ ${CONFIG_DIR}/service.${PROFILE}.json SERVICE)

# A C++ raw string literal for any JSON text value.
function(cxx_text out value)
  set(${out} "R\"qv(${value})qv\"" PARENT_SCOPE)
endfunction()

function(json_text out json)
  string(JSON v GET "${json}" ${ARGN})
  cxx_text(t "${v}")
  set(${out} "${t}" PARENT_SCOPE)
endfunction()

function(json_text_list out json)
  string(JSON n LENGTH "${json}" ${ARGN})
  set(items "")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON v GET "${json}" ${ARGN} ${i})
      cxx_text(t "${v}")
      string(APPEND items "    ${t},\n")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

json_text(PRODUCT "${APP}" productName)
json_text(VERSION "${APP}" version)
json_text(IDENTIFIER "${APP}" identifier)
json_text(DESCRIPTION "${APP}" description)
json_text(AUTHOR "${APP}" author)
json_text(ENDPOINT_PATH "${APP}" update endpointPath)
json_text(PUBLIC_KEY "${APP}" update publicKey)
json_text(RUNTIME_LINK "${APP}" webviewRuntime downloadLink)
string(JSON WIN_MIN GET "${APP}" webviewRuntime windowsMinimumMajor)
string(JSON LINUX_MAJOR GET "${APP}" webviewRuntime linuxMinimumMajor)
string(JSON LINUX_MINOR GET "${APP}" webviewRuntime linuxMinimumMinor)
json_text(SHELL_RULE "${APP}" shellOpenRule)
json_text_list(PERM_WINDOWS "${APP}" permissions windows)
json_text_list(PERM_ALLOW "${APP}" permissions allow)
json_text(SERVICE_ORIGIN "${SERVICE}" serviceOrigin)
json_text_list(FILE_HOSTS "${SERVICE}" fileHosts)
string(JSON LOOPBACK GET "${SERVICE}" allowLoopbackHttp)
if(LOOPBACK)
  set(LOOPBACK true)
else()
  set(LOOPBACK false)
endif()

string(JSON NPLAT LENGTH "${PLATFORMS}" platforms)
math(EXPR NPLAT_LAST "${NPLAT} - 1")
set(PLATFORM_ROWS "")
foreach(i RANGE ${NPLAT_LAST})
  json_text(h "${PLATFORMS}" platforms ${i} host)
  json_text(p "${PLATFORMS}" platforms ${i} platform)
  json_text(n "${PLATFORMS}" platforms ${i} name)
  string(APPEND PLATFORM_ROWS "    SharePlatformRow{${h}, ${p}, ${n}},\n")
endforeach()

string(JSON NFMT LENGTH "${FORMATS}" formats)
math(EXPR NFMT_LAST "${NFMT} - 1")
set(FORMAT_ROWS "")
foreach(i RANGE ${NFMT_LAST})
  json_text(k "${FORMATS}" formats ${i} key)
  json_text(l "${FORMATS}" formats ${i} label)
  json_text(p "${FORMATS}" formats ${i} path)
  json_text(e "${FORMATS}" formats ${i} extension)
  string(APPEND FORMAT_ROWS "    FormatRow{${k}, ${l}, ${p}, ${e}},\n")
endforeach()

set(CONTENT "// Generated from config/*.json at build time. Do not edit.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace quorv::config {

struct SharePlatformRow {
  std::string_view host;
  std::string_view platform;
  std::string_view name;
};

struct FormatRow {
  std::string_view key;
  std::string_view label;
  std::string_view service_path;
  std::string_view extension;
};

inline constexpr std::string_view kProductName = ${PRODUCT};
inline constexpr std::string_view kVersion = ${VERSION};
inline constexpr std::string_view kIdentifier = ${IDENTIFIER};
inline constexpr std::string_view kDescription = ${DESCRIPTION};
inline constexpr std::string_view kAuthor = ${AUTHOR};
inline constexpr std::string_view kServiceProfile = \"${PROFILE}\";
inline constexpr std::string_view kServiceOrigin = ${SERVICE_ORIGIN};
inline constexpr auto kFileHosts = std::to_array<std::string_view>({
${FILE_HOSTS}});
// Plain http is accepted only for loopback origins, and only in builds that point at the
// reference service.
inline constexpr bool kAllowLoopbackHttp = ${LOOPBACK};
inline constexpr std::string_view kUpdateEndpointPath = ${ENDPOINT_PATH};
inline constexpr std::string_view kUpdatePublicKey = ${PUBLIC_KEY};
inline constexpr std::string_view kWebviewRuntimeLink = ${RUNTIME_LINK};
inline constexpr std::uint32_t kWindowsMinimumRuntimeMajor = ${WIN_MIN};
inline constexpr std::uint32_t kLinuxMinimumWebkitMajor = ${LINUX_MAJOR};
inline constexpr std::uint32_t kLinuxMinimumWebkitMinor = ${LINUX_MINOR};
inline constexpr std::string_view kShellOpenRule = ${SHELL_RULE};
inline constexpr auto kPermissionWindows = std::to_array<std::string_view>({
${PERM_WINDOWS}});
inline constexpr auto kPermissionAllow = std::to_array<std::string_view>({
${PERM_ALLOW}});
inline constexpr auto kSharePlatforms = std::to_array<SharePlatformRow>({
${PLATFORM_ROWS}});
inline constexpr auto kFormats = std::to_array<FormatRow>({
${FORMAT_ROWS}});

}  // namespace quorv::config
")
# Only touch the header when it changes, so a config edit that changes nothing rebuilds nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} OLD)
  if(OLD STREQUAL CONTENT)
    return()
  endif()
endif()
file(WRITE ${OUT} "${CONTENT}")
