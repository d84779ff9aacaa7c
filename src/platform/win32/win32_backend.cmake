# The Win32 desktop backend: every file of platform/win32/ that is not part of the system backend.
# The WebView2 glue (win32_webview2_*.cpp) needs Microsoft's WebView2 SDK: QUORV_WEBVIEW2_SDK names
# the build/native folder of its NuGet package (scripts/windows-deps.sh restores it and the
# `windows` preset passes it). Without it the build takes the *_absent.cpp files instead: no web
# view, and a runtime that reads as missing.
set(QUORV_WEBVIEW2_SDK "" CACHE PATH "The WebView2 SDK package's build/native folder; empty: a build without web views")
file(GLOB QUORV_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM QUORV_WIN32_SOURCES ${QUORV_SYSTEM_SOURCES})
if(QUORV_WEBVIEW2_SDK)
  # The loader comes as WebView2Loader.dll beside the program: the package's static loader is built
  # against Microsoft's C runtime (security cookie, thread-safe statics, its own libc++) and does not
  # link with mingw-w64; the DLL's import library does.
  set(QUORV_WEBVIEW2_INCLUDE ${QUORV_WEBVIEW2_SDK}/include)
  set(QUORV_WEBVIEW2_LOADER_DLL ${QUORV_WEBVIEW2_SDK}/x64/WebView2Loader.dll)
  foreach(needed ${QUORV_WEBVIEW2_INCLUDE}/WebView2.h ${QUORV_WEBVIEW2_LOADER_DLL}
                 ${QUORV_WEBVIEW2_LOADER_DLL}.lib)
    if(NOT EXISTS ${needed})
      message(FATAL_ERROR "QUORV_WEBVIEW2_SDK (${QUORV_WEBVIEW2_SDK}) lacks ${needed}: run "
                          "scripts/windows-deps.sh, which restores the SDK's NuGet package")
    endif()
  endforeach()
  # Imported: its headers count as system headers, not held to our warnings.
  add_library(quorv_webview2_loader SHARED IMPORTED GLOBAL)
  set_target_properties(quorv_webview2_loader PROPERTIES
                        IMPORTED_LOCATION ${QUORV_WEBVIEW2_LOADER_DLL}
                        IMPORTED_IMPLIB ${QUORV_WEBVIEW2_LOADER_DLL}.lib
                        INTERFACE_INCLUDE_DIRECTORIES ${QUORV_WEBVIEW2_INCLUDE})
  list(FILTER QUORV_WIN32_SOURCES EXCLUDE REGEX "_absent\\.cpp$")
else()
  list(FILTER QUORV_WIN32_SOURCES EXCLUDE REGEX "/win32_webview2_[^/]*\\.cpp$")
endif()

# quorv_ship_webview2_loader(<target>): the loader DLL is copied beside the program that needs it,
# where Windows looks for it first.
function(quorv_ship_webview2_loader target)
  if(TARGET quorv_webview2_loader)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different
                               $<TARGET_FILE:quorv_webview2_loader> $<TARGET_FILE_DIR:${target}>
                       VERBATIM)
  endif()
endfunction()
add_library(quorv_platform_win32 STATIC ${QUORV_WIN32_SOURCES})
target_link_libraries(quorv_platform_win32 PUBLIC quorv_platform quorv_config
                      PRIVATE quorv_warnings user32 shell32 ole32 shcore advapi32 uuid comdlg32 gdi32
                              dwmapi)
if(QUORV_WEBVIEW2_SDK)
  target_link_libraries(quorv_platform_win32 PUBLIC quorv_webview2_loader PRIVATE shlwapi)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # WebView2.h includes "EventToken.h"; mingw-w64 names its copy eventtoken.h, which a
    # case-sensitive file system (the Linux cross build) does not take for it.
    set(QUORV_EVENT_TOKEN_SHIM ${CMAKE_CURRENT_BINARY_DIR}/webview2_shim)
    file(WRITE ${QUORV_EVENT_TOKEN_SHIM}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")
    target_include_directories(quorv_platform_win32 SYSTEM PUBLIC ${QUORV_EVENT_TOKEN_SHIM})
  endif()
  # Public: the backend's tests tell the two kinds of build apart by it.
  target_compile_definitions(quorv_platform_win32 PUBLIC QUORV_HAS_WEBVIEW2)
endif()
target_compile_definitions(quorv_platform_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                       _WIN32_WINNT=0x0A00)
target_compile_definitions(quorv_platform PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                  _WIN32_WINNT=0x0A00)
