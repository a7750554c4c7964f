# `cpack` in a build folder:
#   Windows build (mingw-w64): a portable zip with the three programs and a readme
#   Linux build: a .deb with the three programs (the dialog when the Qt dialog is
#                built) and a desktop entry with the dialog's icon
set(CPACK_PACKAGE_NAME "qv450-upgrade")
set(CPACK_PACKAGE_VENDOR "QV450 Upgrade")
set(CPACK_PACKAGE_VERSION "1.0.0")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Upgrades a networked QV450 signal-generator mainframe")
set(CPACK_PACKAGE_CONTACT "QV450 Upgrade maintainers <qv450-upgrade@localhost>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(TARGETS QVUpgrade qvupgrade-cli qv450-sim RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt DESTINATION . RENAME README.txt)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  install(TARGETS qvupgrade-cli qv450-sim RUNTIME DESTINATION bin)
  if(TARGET QVUpgrade)
    install(TARGETS QVUpgrade RUNTIME DESTINATION bin)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/qvupgrade.desktop DESTINATION share/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/app/qt/resources/icon128.png
            DESTINATION share/icons/hicolor/128x128/apps RENAME qvupgrade.png)
  endif()
endif()
include(CPack)
