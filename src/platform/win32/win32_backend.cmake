# The Win32 desktop backend: every file of platform/win32/ that is not part of the system backend.
# The WebView2 glue (win32_webview2_*.cpp) needs Microsoft's WebView2 SDK, which is not part of the
# build machines; name its folder (the one holding build/native/include/WebView2.h) to build it in.
# Without it the build takes the *_absent.cpp files instead: no web view, and a runtime that reads
# as missing.
set(QUORV_WEBVIEW2_SDK "" CACHE PATH "The WebView2 SDK's folder; empty: a build without web views")
file(GLOB QUORV_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM QUORV_WIN32_SOURCES ${QUORV_SYSTEM_SOURCES})
if(QUORV_WEBVIEW2_SDK)
  set(QUORV_WEBVIEW2_INCLUDE ${QUORV_WEBVIEW2_SDK}/build/native/include)
  set(QUORV_WEBVIEW2_LOADER ${QUORV_WEBVIEW2_SDK}/build/native/x64/WebView2LoaderStatic.lib)
  if(NOT EXISTS ${QUORV_WEBVIEW2_INCLUDE}/WebView2.h OR NOT EXISTS ${QUORV_WEBVIEW2_LOADER})
    message(FATAL_ERROR "QUORV_WEBVIEW2_SDK (${QUORV_WEBVIEW2_SDK}) holds no "
                        "build/native/include/WebView2.h and build/native/x64/WebView2LoaderStatic.lib")
  endif()
  list(FILTER QUORV_WIN32_SOURCES EXCLUDE REGEX "_absent\\.cpp$")
else()
  list(FILTER QUORV_WIN32_SOURCES EXCLUDE REGEX "/win32_webview2_[^/]*\\.cpp$")
endif()
add_library(quorv_platform_win32 STATIC ${QUORV_WIN32_SOURCES})
target_link_libraries(quorv_platform_win32 PUBLIC quorv_platform quorv_config
                      PRIVATE quorv_warnings user32 shell32 ole32 shcore advapi32 uuid comdlg32 gdi32
                              dwmapi)
if(QUORV_WEBVIEW2_SDK)
  # A system folder: the SDK's generated header is not held to our warnings.
  target_include_directories(quorv_platform_win32 SYSTEM PRIVATE ${QUORV_WEBVIEW2_INCLUDE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # WebView2.h includes "EventToken.h"; mingw-w64 names its copy eventtoken.h, which a
    # case-sensitive file system (the Linux cross build) does not take for it.
    set(QUORV_EVENT_TOKEN_SHIM ${CMAKE_CURRENT_BINARY_DIR}/webview2_shim)
    file(WRITE ${QUORV_EVENT_TOKEN_SHIM}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")
    target_include_directories(quorv_platform_win32 SYSTEM PRIVATE ${QUORV_EVENT_TOKEN_SHIM})
  endif()
  # Public: the backend's tests tell the two kinds of build apart by it.
  target_compile_definitions(quorv_platform_win32 PUBLIC QUORV_HAS_WEBVIEW2)
  # The static loader finds the installed runtime itself; no WebView2Loader.dll ships with us.
  target_link_libraries(quorv_platform_win32 PRIVATE ${QUORV_WEBVIEW2_LOADER} version shlwapi)
endif()
target_compile_definitions(quorv_platform_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                       _WIN32_WINNT=0x0A00)
target_compile_definitions(quorv_platform PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                  _WIN32_WINNT=0x0A00)
