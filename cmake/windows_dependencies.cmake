# What a mingw-w64 build of the program finds and what it lacks. Debian ships no mingw builds of
# libcurl, Brotli or libsodium; without them the host floors above platform/ (shell: HTTP client
# and page bundle; core: update signatures) are not built, and the build holds the Win32 backend
# and its tests only. nlohmann-json is header-only: its folder is used alone, never all of
# /usr/include, whose glibc headers would shadow the mingw ones.
set(QUORV_JSON_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${QUORV_JSON_INCLUDE})
if(NOT EXISTS ${QUORV_JSON_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${QUORV_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QUORV_JSON_INCLUDE})

find_package(CURL QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(BROTLI QUIET IMPORTED_TARGET libbrotlidec libbrotlienc)
  pkg_check_modules(SODIUM QUIET IMPORTED_TARGET libsodium)
endif()
if(CURL_FOUND AND BROTLI_FOUND AND SODIUM_FOUND)
  set(QUORV_HOST_FLOORS ON)
else()
  set(QUORV_HOST_FLOORS OFF)
  message(STATUS "No mingw libcurl, Brotli or libsodium: only base, platform and the Win32 "
                 "backend are built")
endif()
