# Builds the web pages with Vite and embeds them, Brotli-compressed, in the executable.
# QUORV_WEB_DIST may name an already built bundle (then npm is not run).
set(QUORV_WEB_DIST "" CACHE PATH "A prebuilt page bundle (web/dist); empty: build it with npm")
set(QUORV_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(QUORV_BUNDLE_OUT ${CMAKE_BINARY_DIR}/page-bundle)

add_executable(quorv_bundle_pack ${CMAKE_CURRENT_SOURCE_DIR}/tools/bundle_pack.cpp)
target_link_libraries(quorv_bundle_pack PRIVATE quorv_warnings PkgConfig::BROTLI)

if(QUORV_WEB_DIST)
  set(QUORV_DIST_DIR ${QUORV_WEB_DIST})
  set(QUORV_DIST_STAMP ${QUORV_WEB_DIST}/index.html)
else()
  set(QUORV_DIST_DIR ${CMAKE_BINARY_DIR}/web-dist)
  set(QUORV_DIST_STAMP ${CMAKE_BINARY_DIR}/web-dist.stamp)
  file(GLOB_RECURSE QUORV_WEB_INPUTS CONFIGURE_DEPENDS
    ${QUORV_WEB_DIR}/index.html ${QUORV_WEB_DIR}/package.json ${QUORV_WEB_DIR}/vite.config.ts
    ${QUORV_WEB_DIR}/index/* ${QUORV_WEB_DIR}/pages/* ${QUORV_WEB_DIR}/host/*
    ${QUORV_WEB_DIR}/state/*
    ${QUORV_WEB_DIR}/service/* ${QUORV_WEB_DIR}/ui/* ${PROJECT_SOURCE_DIR}/config/*.json)
  add_custom_command(
    OUTPUT ${QUORV_DIST_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env QUORV_SERVICE_PROFILE=${QUORV_SERVICE_PROFILE}
            ${QUORV_WEB_DIR}/node_modules/.bin/vite build --logLevel warn --outDir ${QUORV_DIST_DIR}
            --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${QUORV_DIST_STAMP}
    WORKING_DIRECTORY ${QUORV_WEB_DIR}
    DEPENDS ${QUORV_WEB_INPUTS}
    COMMENT "Building the page bundle with Vite"
    VERBATIM)
endif()

set(QUORV_BUNDLE_SOURCE ${QUORV_BUNDLE_OUT}/page_bundle_data.cpp)
add_custom_command(
  OUTPUT ${QUORV_BUNDLE_SOURCE}
  COMMAND quorv_bundle_pack ${QUORV_DIST_DIR} ${QUORV_BUNDLE_OUT}
  DEPENDS quorv_bundle_pack ${QUORV_DIST_STAMP}
  COMMENT "Compressing and embedding the page bundle"
  VERBATIM)
