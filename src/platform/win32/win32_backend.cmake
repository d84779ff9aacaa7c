# The Win32 desktop backend: every file of platform/win32/ that is not part of the system backend.
# The WebView2 glue needs Microsoft's WebView2 SDK, which is not part of the build machines; name
# its folder (the one holding build/native/include/WebView2.h) to build it in.
set(QUORV_WEBVIEW2_SDK "" CACHE PATH "The WebView2 SDK's folder; empty: a build without web views")
file(GLOB QUORV_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM QUORV_WIN32_SOURCES ${QUORV_SYSTEM_SOURCES})
list(FILTER QUORV_WIN32_SOURCES EXCLUDE REGEX "/win32_webview2_[^/]*\\.cpp$")
if(QUORV_WEBVIEW2_SDK)
  message(FATAL_ERROR "The WebView2 glue is not part of this source tree yet; configure without "
                      "QUORV_WEBVIEW2_SDK")
endif()
add_library(quorv_platform_win32 STATIC ${QUORV_WIN32_SOURCES})
target_link_libraries(quorv_platform_win32 PUBLIC quorv_platform quorv_config
                      PRIVATE quorv_warnings user32 shell32 ole32 shcore advapi32 uuid comdlg32)
target_compile_definitions(quorv_platform_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                       _WIN32_WINNT=0x0A00)
target_compile_definitions(quorv_platform PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                  _WIN32_WINNT=0x0A00)
