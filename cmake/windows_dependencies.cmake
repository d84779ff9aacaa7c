# What a mingw-w64 build of the program links. Debian ships no mingw builds of libcurl, Brotli or
# libsodium: scripts/windows-deps.sh cross-builds them, static, from Debian's source packages into
# QUORV_WINDOWS_DEPS. Without that folder only base, platform and the Win32 backend are built.
# nlohmann-json is header-only: its folder is used alone, never all of /usr/include, whose glibc
# headers would shadow the mingw ones.
set(QUORV_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps" CACHE PATH
    "Static mingw-w64 builds of libcurl, Brotli and libsodium (scripts/windows-deps.sh)")

set(QUORV_HEADER_ONLY_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${QUORV_HEADER_ONLY_INCLUDE})
if(NOT EXISTS ${QUORV_HEADER_ONLY_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${QUORV_HEADER_ONLY_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QUORV_HEADER_ONLY_INCLUDE})

# The loopback HTTP server of the unit tests: cpp-httplib in its header-only form, which
# scripts/windows-deps.sh takes from Debian's source package.
if(EXISTS ${QUORV_WINDOWS_DEPS}/include/httplib.h)
  set(QUORV_HTTPLIB_INCLUDE ${CMAKE_BINARY_DIR}/third-party/httplib)
  file(MAKE_DIRECTORY ${QUORV_HTTPLIB_INCLUDE})
  configure_file(${QUORV_WINDOWS_DEPS}/include/httplib.h ${QUORV_HTTPLIB_INCLUDE}/httplib.h COPYONLY)
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
  target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${QUORV_HTTPLIB_INCLUDE})
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)
endif()

set(QUORV_DEPS_LIB ${QUORV_WINDOWS_DEPS}/lib)
if(EXISTS ${QUORV_DEPS_LIB}/libcurl.a AND EXISTS ${QUORV_DEPS_LIB}/libbrotlidec.a
   AND EXISTS ${QUORV_DEPS_LIB}/libsodium.a)
  set(QUORV_HOST_FLOORS ON)
  function(quorv_static_import name library)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${QUORV_DEPS_LIB}/${library})
    target_include_directories(${name} SYSTEM INTERFACE ${QUORV_WINDOWS_DEPS}/include)
  endfunction()
  quorv_static_import(quorv_brotlicommon libbrotlicommon.a)
  quorv_static_import(quorv_brotlidec libbrotlidec.a)
  quorv_static_import(quorv_brotlienc libbrotlienc.a)
  target_link_libraries(quorv_brotlidec INTERFACE quorv_brotlicommon)
  target_link_libraries(quorv_brotlienc INTERFACE quorv_brotlicommon)
  add_library(PkgConfig::BROTLI INTERFACE IMPORTED GLOBAL)
  target_link_libraries(PkgConfig::BROTLI INTERFACE quorv_brotlidec quorv_brotlienc)

  quorv_static_import(PkgConfig::SODIUM libsodium.a)
  target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)

  # Schannel TLS and Windows sockets, as the library's pkg-config file lists them.
  quorv_static_import(CURL::libcurl libcurl.a)
  target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)
  target_link_libraries(CURL::libcurl INTERFACE quorv_brotlidec ws2_32 crypt32 bcrypt secur32
                                                advapi32 iphlpapi)
else()
  set(QUORV_HOST_FLOORS OFF)
  message(STATUS "No static mingw builds of libcurl, Brotli and libsodium in ${QUORV_WINDOWS_DEPS} "
                 "(scripts/windows-deps.sh makes them): only base, platform and the Win32 backend "
                 "are built")
endif()
