# `cpack` in a build folder:
#   Windows builds (mingw-w64): a portable zip with the three programs and a readme,
#                the Windows zip from the 32-bit build (build-win32:
#                qv450-upgrade-VERSION-windows-x86.zip, for every PC from Windows XP
#                on) and a second one from the x86-64 build (build-win: ...-windows-x64.zip)
#   Linux build: a .deb with the three programs (the dialog when the Qt dialog is
#                built) and a desktop entry with the dialog's icon
set(CPACK_PACKAGE_NAME "qv450-upgrade")
set(CPACK_PACKAGE_VENDOR "QV450 Upgrade")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Upgrades a networked QV450 signal-generator mainframe")
set(CPACK_PACKAGE_CONTACT "QV450 Upgrade maintainers <qv450-upgrade@localhost>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The zip's readme: which programs, and which Windows takes which transfer path. In
  # CR LF lines, which every Notepad shows (the one of Windows XP shows nothing else).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME windows-x86)
    set(QV_ZIP_PROGRAMS "32-bit programs")
    set(QV_ZIP_WHICH
        "These are the 32-bit programs. They start on every Windows from XP on,"
        "32-bit and 64-bit alike: take these unless you need the 64-bit ones, which"
        "come in a zip of their own (qv450-upgrade-${PROJECT_VERSION}-windows-x64.zip).")
  else()
    set(CPACK_SYSTEM_NAME windows-x64)
    set(QV_ZIP_PROGRAMS "64-bit programs")
    set(QV_ZIP_WHICH
        "These are the 64-bit (x64) programs: they start on 64-bit Windows only (the"
        "x64 editions of Windows XP and Server 2003 included). Every other PC needs the"
        "32-bit programs of qv450-upgrade-${PROJECT_VERSION}-windows-x86.zip, which start on"
        "every Windows from XP on.")
  endif()
  set(QV_ZIP_TITLE "QV450 Upgrade ${PROJECT_VERSION} for Windows, ${QV_ZIP_PROGRAMS}")
  string(LENGTH "${QV_ZIP_TITLE}" title_length)
  string(REPEAT "=" ${title_length} QV_ZIP_UNDERLINE)
  list(JOIN QV_ZIP_WHICH "\r\n" QV_ZIP_WHICH)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in
                 ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS QVUpgrade qvupgrade-cli qv450-sim RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)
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
