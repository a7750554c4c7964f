# `cpack` in a build folder:
#   Windows builds (mingw-w64): a portable zip with the three programs, a readme and
#                the licence, the Windows zip from the 32-bit build (build-win32:
#                qv450-upgrade-VERSION-windows-x86.zip, for every PC from Windows XP
#                on) and a second one from the x86-64 build (build-win: ...-windows-x64.zip);
#                and `cmake --build build-win --target msi`: an installer of the same
#                files (qv450-upgrade-VERSION-x64.msi; -x86.msi in build-win32), made
#                with wixl (msitools)
#   Linux build: a .deb with the three programs (the dialog when the Qt dialog is
#                built), a desktop entry with the dialog's icon, a manual page for
#                each program (made from its --help by help2man), the copyright
#                file and the changelog: `cmake --build build --target deb`
set(CPACK_PACKAGE_NAME "qv450-upgrade")
set(CPACK_PACKAGE_VENDOR "QV450 Upgrade")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Upgrades a networked QV450 signal-generator mainframe")
# The project's own list: the package's Maintainer field, the changelog's entries
# and the copyright file's contact name the same address.
set(QV_MAINTAINER "QV450 Upgrade developers <qv450-upgrade@lists.qv450-upgrade.org>")
set(CPACK_PACKAGE_CONTACT "${QV_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The zip's readme: which programs, and which Windows takes which transfer path. In
  # CR LF lines, which every Notepad shows (the one of Windows XP shows nothing else).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(QV_MSI_ARCH x86)
    set(CPACK_SYSTEM_NAME windows-x86)
    set(QV_ZIP_PROGRAMS "32-bit programs")
    set(QV_ZIP_WHICH
        "These are the 32-bit programs. They start on every Windows from XP on,"
        "32-bit and 64-bit alike: take these unless you need the 64-bit ones, which"
        "come in a zip of their own (qv450-upgrade-${PROJECT_VERSION}-windows-x64.zip).")
  else()
    set(QV_MSI_ARCH x64)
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
  # The project's terms, in CR LF lines as the readme.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS QVUpgrade qvupgrade-cli qv450-sim RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
          DESTINATION .)

  # The installer: the same programs (stripped, as in the zip), README.txt and
  # LICENSE.txt under Program Files\QV450 Upgrade, a Start-menu shortcut to the
  # dialog, for every user of the PC; `msiexec /i FILE /qn` installs it silently and
  # `msiexec /x FILE /qn` removes it (packaging/qv450-upgrade.wxs.in).
  find_program(QV_WIXL wixl)
  if(QV_WIXL)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(QV_MSI_PROGRAM_FILES ProgramFilesFolder)
      set(QV_MSI_WIN64 no)
    else()
      set(QV_MSI_PROGRAM_FILES ProgramFiles64Folder)
      set(QV_MSI_WIN64 yes)
    endif()
    # Fixed for good: the UpgradeCode ties every version of one architecture's
    # installer together (a newer one removes the older), and each component keeps
    # its code across versions. Derived by name, so they never change by accident.
    set(qv_msi_namespace 6f1b2f64-3c2a-4d55-9a43-1f0c5b7e2a90)
    string(UUID QV_MSI_UPGRADE_CODE NAMESPACE ${qv_msi_namespace} NAME "upgrade-code-${QV_MSI_ARCH}"
           TYPE SHA1 UPPER)
    foreach(part DIALOG CLI SIM TEXTS)
      string(UUID QV_MSI_GUID_${part} NAMESPACE ${qv_msi_namespace}
             NAME "component-${part}-${QV_MSI_ARCH}" TYPE SHA1 UPPER)
    endforeach()
    set(qv_msi_dir ${CMAKE_BINARY_DIR}/packaging/msi)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/qv450-upgrade.wxs.in
                   ${qv_msi_dir}/qv450-upgrade.wxs @ONLY)
    set(QV_MSI_FILE ${CMAKE_BINARY_DIR}/qv450-upgrade-${PROJECT_VERSION}-${QV_MSI_ARCH}.msi)
    set(qv_msi_strip)
    foreach(program QVUpgrade qvupgrade-cli qv450-sim)
      list(APPEND qv_msi_strip COMMAND ${CMAKE_STRIP} -o ${qv_msi_dir}/${program}.exe
                                       $<TARGET_FILE:${program}>)
    endforeach()
    add_custom_command(OUTPUT ${QV_MSI_FILE}
      ${qv_msi_strip}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/README.txt
              ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt ${qv_msi_dir}
      COMMAND ${QV_WIXL} --arch ${QV_MSI_ARCH} -o ${QV_MSI_FILE} qv450-upgrade.wxs
      WORKING_DIRECTORY ${qv_msi_dir}
      DEPENDS QVUpgrade qvupgrade-cli qv450-sim ${qv_msi_dir}/qv450-upgrade.wxs
              ${CMAKE_BINARY_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
      COMMENT "Making the installer ${QV_MSI_FILE} (wixl)" VERBATIM)
    # Made by "all" where the suite runs under wine: its test installs it there.
    set(qv_msi_all "")
    if(QV_BUILD_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR)
      set(qv_msi_all ALL)
    endif()
    add_custom_target(msi ${qv_msi_all} DEPENDS ${QV_MSI_FILE})
  else()
    message(STATUS "wixl not found: no target msi (scripts/setup.sh installs wixl)")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The extended description: what the three programs are for. Read here, not named
  # as CPACK_PACKAGE_DESCRIPTION_FILE: cpack would write its apostrophes as "&apos;".
  file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/description.txt)
  # Every folder of the package rwxr-xr-x, whatever the umask of the user who builds it.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # Making the package builds only what it holds (the target deb below), not every
  # test and benchmark of the build folder: cpack's install step no longer builds
  # "all" first. The test that makes a .deb from the build folder relies on it too.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

  set(qv_deb_programs qvupgrade-cli qv450-sim)
  if(TARGET QVUpgrade)
    list(APPEND qv_deb_programs QVUpgrade)
  endif()
  install(TARGETS ${qv_deb_programs} RUNTIME DESTINATION bin)
  if(TARGET QVUpgrade)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/qvupgrade.desktop DESTINATION share/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/app/qt/resources/icon128.png
            DESTINATION share/icons/hicolor/128x128/apps RENAME qvupgrade.png)
  endif()

  # The copyright file, and the changelog compressed as Debian wants it (gzip -9n: no
  # name or time stamp inside, so the same changelog gives the same bytes). The
  # package is the project's own (a native package: no Debian revision), so its
  # changelog is changelog.gz. The newest entry must be this version's.
  set(qv_doc share/doc/${CPACK_PACKAGE_NAME})
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog qv_changelog_top LIMIT_COUNT 1)
  if(NOT qv_changelog_top MATCHES "^${CPACK_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the newest entry (\"${qv_changelog_top}\") is not "
                        "version ${PROJECT_VERSION}: add an entry for it")
  endif()
  set(qv_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${qv_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
            ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the package's changelog" VERBATIM)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${qv_changelog_gz} DESTINATION ${qv_doc})

  # The fleet play, for the controller that upgrades many lab PCs (deploy/ansible).
  install(FILES ${PROJECT_SOURCE_DIR}/deploy/ansible/qvupgrade.yml
                ${PROJECT_SOURCE_DIR}/deploy/ansible/cli-windows.yml
                ${PROJECT_SOURCE_DIR}/deploy/ansible/report.json.j2
                ${PROJECT_SOURCE_DIR}/deploy/ansible/inventory.example.yml
          DESTINATION share/${CPACK_PACKAGE_NAME}/ansible)
  set(qv_deb_files ${qv_changelog_gz})

  # A manual page for each program, made by help2man from what the program prints for
  # --help and --version, so the pages say what the programs do and never fall behind
  # them; the sections --help has no room for (EXIT STATUS, FILES, EXAMPLES) come from
  # packaging/man/PROGRAM.h2m. Without help2man the package is still made, without the pages.
  find_program(QV_HELP2MAN help2man)
  if(QV_HELP2MAN)
    set(qv_man_QVUpgrade "upgrade a QV450 mainframe over the network (dialog)")
    set(qv_man_qvupgrade-cli "upgrade QV450 mainframes over the network from a terminal")
    set(qv_man_qv450-sim "simulated QV450 mainframe for trying the upgrade tool")
    foreach(program IN LISTS qv_deb_programs)
      set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
      # help2man runs the program through a script of the same name that passes its
      # --help on through packaging/help2man-usage.awk (the usage lines as help2man
      # reads them).
      set(reader ${CMAKE_BINARY_DIR}/man/help/${program})
      # (CMake 3.25 fails when FILE_PERMISSIONS stands before CONTENT.)
      file(GENERATE OUTPUT ${reader}
           CONTENT "#!/bin/sh\n\"$<TARGET_FILE:${program}>\" \"$@\" | awk -f \"${PROJECT_SOURCE_DIR}/packaging/help2man-usage.awk\"\n"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
      # The dialog prints its help without a display: no display is given, so a
      # program that tried to open one fails here instead of waiting for a click.
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                --unset=QT_QPA_PLATFORM
                ${QV_HELP2MAN} --no-info --section=1 "--name=${qv_man_${program}}"
                --include=${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m
                --output=${page} ${reader}
        COMMAND gzip -9nf ${page}
        DEPENDS ${program} ${reader} ${PROJECT_SOURCE_DIR}/packaging/help2man-usage.awk
                ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m
        COMMENT "Manual page of ${program} (help2man)" VERBATIM)
      install(FILES ${page}.gz DESTINATION share/man/man1)
      list(APPEND qv_deb_files ${page}.gz)
    endforeach()
  else()
    message(STATUS "help2man not found: the .deb is made without manual pages "
                   "(scripts/setup.sh installs it)")
  endif()
  # Built with "all" of a plain build, so that an install or a package from a whole
  # build holds them; a sanitizer's or the fuzzer's build is never packaged and does
  # not run its programs to make them.
  set(qv_deb_files_in_all ALL)
  if(QV_SANITIZE OR QV_FUZZ)
    set(qv_deb_files_in_all "")
  endif()
  add_custom_target(deb_files ${qv_deb_files_in_all} DEPENDS ${qv_deb_files})

  # The .deb from this build folder, building only what it holds first.
  add_custom_target(deb
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Making the .deb" VERBATIM)
  add_dependencies(deb deb_files ${qv_deb_programs})
endif()
include(CPack)
