# Builds the print page (web/print) and the share-page extraction script (web/print/share) with
# Vite into a folder of the build tree. The service hands that folder to its headless browser for
# PDF and picture output and runs the script in share pages; QUORV_PRINT_PAGE_DIR is where the
# service looks for both unless --print-page says otherwise.
set(QUORV_PRINT_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
# Cached (internal) so that the benchmarks' directory sees it too.
set(QUORV_PRINT_PAGE_DIR ${CMAKE_BINARY_DIR}/service-print-page CACHE INTERNAL
    "The built print page of the service")
set(QUORV_PRINT_PAGE_STAMP ${CMAKE_BINARY_DIR}/service-print-page.stamp)
file(GLOB_RECURSE QUORV_PRINT_INPUTS CONFIGURE_DEPENDS
  ${QUORV_PRINT_WEB_DIR}/print/* ${QUORV_PRINT_WEB_DIR}/ui/preview/* ${QUORV_PRINT_WEB_DIR}/ui/theme/*
  ${QUORV_PRINT_WEB_DIR}/package.json ${QUORV_PRINT_WEB_DIR}/package-lock.json)
add_custom_command(
  OUTPUT ${QUORV_PRINT_PAGE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env QUORV_PRINT_OUT=${QUORV_PRINT_PAGE_DIR}
          ${QUORV_PRINT_WEB_DIR}/node_modules/.bin/vite build --config print/vite.config.ts
          --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E env QUORV_PRINT_OUT=${QUORV_PRINT_PAGE_DIR}
          ${QUORV_PRINT_WEB_DIR}/node_modules/.bin/vite build --config print/vite.share.config.ts
          --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORV_PRINT_PAGE_STAMP}
  WORKING_DIRECTORY ${QUORV_PRINT_WEB_DIR}
  DEPENDS ${QUORV_PRINT_INPUTS}
  COMMENT "Building the service's print page with Vite"
  VERBATIM)
add_custom_target(quorv_print_page DEPENDS ${QUORV_PRINT_PAGE_STAMP})
