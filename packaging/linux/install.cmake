# Where `cmake --install` puts the program and the reference service on Linux, in the layout the
# Debian packages ship (debian/*.install split it in two). Components: `program` and `service`.
include(GNUInstallDirs)
set(QUORV_LINUX_DIR ${CMAKE_CURRENT_LIST_DIR})

if(TARGET quorvix)
  install(TARGETS quorvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${QUORV_LINUX_DIR}/com.quorv.desktop.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
  install(FILES ${QUORV_LINUX_DIR}/com.quorv.desktop.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
  install(FILES ${QUORV_LINUX_DIR}/quorvix.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/quorvix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)
  foreach(size 16 24 32 48 64 128 256 512)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/hicolor/${size}x${size}/quorvix.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT program)
  endforeach()
endif()

if(TARGET quorvix-service)
  # A system daemon: sbin, its read-only parts under share, its settings under /etc.
  install(TARGETS quorvix-service RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT service)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/service/templates/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvix-service/templates COMPONENT service)
  install(DIRECTORY ${QUORV_PRINT_PAGE_DIR}/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvix-service/print-page COMPONENT service)
  install(FILES ${QUORV_LINUX_DIR}/quorvix-service.conf
          DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/quorvix-service COMPONENT service)
  install(FILES ${QUORV_LINUX_DIR}/quorvix-service.8
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT service)
endif()
