# The Debian package (scripts/package builds it with CPack): the app folder under
# /usr/lib/quilvolite/ with the package's folder table and its "packaged" marker, the commands in
# /usr/bin, and the desktop's files: the menu entry, the icons, the AppStream metainfo, the
# manual pages and an example systemd user unit for the listings server.
#
# The manual pages are made from the programs' --help with help2man, so they are built only with
# -DQVL_PACKAGE=ON (which scripts/package sets); the other install rules cost nothing otherwise.
option(QVL_PACKAGE "Build the manual pages and everything the Debian package installs" OFF)

set(QVL_PKG_APP lib/quilvolite)
set(QVL_PKG_SOURCE ${CMAKE_SOURCE_DIR}/packaging)
set(QVL_PKG_BUILD ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${QVL_PKG_BUILD}/empty ${QVL_PKG_BUILD}/bin)

# The app folder: the programs and libraries, the folder table, the marker, the data and themes.
install(TARGETS QuilvoLite quilvolite krdcagg QuilvoLiteUpgrader qvl qvl-listings-server
        RUNTIME DESTINATION ${QVL_PKG_APP} LIBRARY DESTINATION ${QVL_PKG_APP})
install(FILES ${QVL_PKG_SOURCE}/paths.dat ${QVL_PKG_SOURCE}/packaged ${CMAKE_SOURCE_DIR}/update/data/connection-errors.dat
        DESTINATION ${QVL_PKG_APP} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/themes/default DESTINATION ${QVL_PKG_APP}/themes
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB QVL_PKG_MARKERS ${CMAKE_SOURCE_DIR}/listings/data/*.qvmarker)
install(FILES ${QVL_PKG_MARKERS} DESTINATION ${QVL_PKG_APP}/markers)
# Folders the folder table names in the app folder: made by the package, as nobody may make them
# at run time.
foreach(folder images schemes markers)
  install(DIRECTORY ${QVL_PKG_BUILD}/empty/ DESTINATION ${QVL_PKG_APP}/${folder})
endforeach()

# The commands: links into the app folder, where each program finds its libraries and table.
foreach(pair "quilvolite:QuilvoLite" "qvl:qvl" "qvl-listings-server:qvl-listings-server")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 command)
  list(GET pair 1 program)
  file(CREATE_LINK ../${QVL_PKG_APP}/${program} ${QVL_PKG_BUILD}/bin/${command} SYMBOLIC)
  install(FILES ${QVL_PKG_BUILD}/bin/${command} DESTINATION bin)
endforeach()

# The desktop: menu entry, icons, AppStream metainfo.
install(FILES ${QVL_PKG_SOURCE}/quilvolite.desktop DESTINATION share/applications)
install(DIRECTORY ${QVL_PKG_SOURCE}/icons/hicolor DESTINATION share/icons)
install(FILES ${QVL_PKG_SOURCE}/net.quilvolite.quilvolite.metainfo.xml DESTINATION share/metainfo)

# Documentation: copyright, changelog (compressed as Debian wants), the example unit.
set(QVL_PKG_DOC share/doc/quilvolite)
add_custom_command(OUTPUT ${QVL_PKG_BUILD}/changelog.gz
                   COMMAND gzip -9n -c ${QVL_PKG_SOURCE}/changelog > ${QVL_PKG_BUILD}/changelog.gz
                   DEPENDS ${QVL_PKG_SOURCE}/changelog)
install(FILES ${QVL_PKG_SOURCE}/copyright DESTINATION ${QVL_PKG_DOC})
install(FILES ${QVL_PKG_SOURCE}/qvl-listings-server.service DESTINATION ${QVL_PKG_DOC}/examples)

if(QVL_PACKAGE)
  find_program(HELP2MAN help2man REQUIRED)
  set(QVL_PKG_PAGES ${QVL_PKG_BUILD}/changelog.gz)
  foreach(pair "quilvolite:QuilvoLite" "qvl:qvl" "qvl-listings-server:qvl-listings-server")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 command)
    list(GET pair 1 program)
    # The page's name is the command's; its text is the program's --help and --version with the
    # sections of packaging/man/COMMAND.h2m.
    add_custom_command(OUTPUT ${QVL_PKG_BUILD}/${command}.1.gz
                       COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}> ${QVL_PKG_BUILD}/${command}
                       COMMAND ${HELP2MAN} --no-info --section=1 --include=${QVL_PKG_SOURCE}/man/${command}.h2m
                               --output=${QVL_PKG_BUILD}/${command}.1 ${QVL_PKG_BUILD}/${command}
                       COMMAND gzip -9nf ${QVL_PKG_BUILD}/${command}.1
                       DEPENDS ${program} ${QVL_PKG_SOURCE}/man/${command}.h2m
                       COMMENT "Manual page ${command}(1)")
    list(APPEND QVL_PKG_PAGES ${QVL_PKG_BUILD}/${command}.1.gz)
    install(FILES ${QVL_PKG_BUILD}/${command}.1.gz DESTINATION share/man/man1)
  endforeach()
  add_custom_target(package_files ALL DEPENDS ${QVL_PKG_PAGES})
  install(FILES ${QVL_PKG_BUILD}/changelog.gz DESTINATION ${QVL_PKG_DOC})
endif()

# CPack: one Debian package, its dependencies worked out by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilvolite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quilvo Lite developers")
set(CPACK_PACKAGE_CONTACT "Quilvo Lite developers <support@quilvolite.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "television listings guide in the system tray")
# The long description (one text): Debian's synopsis line is the summary above.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Quilvo Lite keeps the programme listings of your region's channels in a local\n"
       "database, refreshed from a listings server over HTTP, and shows what is on now\n"
       "and next, programme details, searches, favourites and reminders in skinned\n"
       "popups by its tray icon.\n"
       ".\n"
       "The package holds the program, qvl (its command-line companion) and\n"
       "qvl-listings-server, which serves XMLTV guides, such as those of the xmltv\n"
       "grabbers, to it.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quilvolite.net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs load libkrdcagg.so from their own folder: the package's own private library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QVL_APP_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
# scripts/package builds everything first; packing only installs what was built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)
