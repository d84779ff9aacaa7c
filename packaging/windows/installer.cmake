# The Windows installer, made with NSIS's makensis on the build machine: Quorvix_<version>_x64-setup.exe
# in the build folder. Where the program itself is not built (no mingw libcurl, Brotli or
# libsodium), the installer test packs the resource carrier instead, so the script is still made
# and run; the product installer needs Quorvix.exe.
find_program(QUORV_MAKENSIS makensis)
if(NOT QUORV_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()
set(QUORV_NSIS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/quorvix.nsi)

# quorv_make_installer(<target> <packed program target> <output file>)
# The WebView2 loader DLL goes in beside the program where the build links it.
function(quorv_make_installer name program output)
  set(loader "")
  if(TARGET quorv_webview2_loader)
    set(loader -DLOADER=$<TARGET_FILE:quorv_webview2_loader>)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${QUORV_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DPROGRAM=$<TARGET_FILE:${program}>
            ${loader}
            -DICON=${PROJECT_SOURCE_DIR}/icons/icon.ico -DOUTFILE=${output} ${QUORV_NSIS_SCRIPT}
    DEPENDS ${program} ${QUORV_NSIS_SCRIPT} ${PROJECT_SOURCE_DIR}/icons/icon.ico
    COMMENT "Making ${output} with NSIS"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output})
endfunction()

if(TARGET quorvix)
  set(QUORV_SETUP ${CMAKE_BINARY_DIR}/Quorvix_${PROJECT_VERSION}_x64-setup.exe)
  quorv_make_installer(quorv_installer quorvix ${QUORV_SETUP})
elseif(TARGET quorv_win32_resources)
  set(QUORV_SETUP ${CMAKE_BINARY_DIR}/packaging/installer-check-setup.exe)
  quorv_make_installer(quorv_installer_check quorv_win32_resources ${QUORV_SETUP})
endif()

if(QUORV_SETUP AND CMAKE_CROSSCOMPILING AND QUORV_BUILD_TESTS)
  add_test(NAME win32_installer
           COMMAND ${PROJECT_SOURCE_DIR}/tests/win32/installer_test.sh
                   ${PROJECT_SOURCE_DIR}/cmake/wine_run.sh ${CMAKE_BINARY_DIR}/wineprefix
                   ${QUORV_SETUP} $<IF:$<TARGET_EXISTS:quorv_webview2_loader>,loader,no-loader>)
  set_tests_properties(win32_installer PROPERTIES FIXTURES_REQUIRED wine LABELS win32 TIMEOUT 300
                                                  RUN_SERIAL TRUE)
endif()
