# Install layout and the Debian package, for a prefix given at install time:
#
#   bin/bellwarden                                  the program
#   share/bellwarden/                               its help file and icon files
#   share/bellwarden/translations/bellwarden_*.qm   its texts in other languages
#   share/applications/bellwarden.desktop           the menu entry
#   share/icons/hicolor/{scalable,symbolic,NxN}/apps/ the icon
#   share/metainfo/bellwarden.metainfo.xml          AppStream data
#   share/man/man1/bellwarden.1.gz                  the manual page
#   share/man/man8/bellwarden-privd.8.gz            the service's manual page
#   share/doc/bellwarden/{copyright,changelog.gz}   licence and changes
#
# Every path is relative to the prefix, so the tree can move as a whole.
include(GNUInstallDirs)

set(BW_DATA_DIR ${CMAKE_INSTALL_DATADIR}/bellwarden)
# The program finds its data folder from its own folder, never from an
# absolute path baked in at build time.
file(RELATIVE_PATH BW_DATA_FROM_PROGRAM ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${BW_DATA_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallLayout.h.in ${CMAKE_BINARY_DIR}/generated/InstallLayout.h @ONLY)

set(BW_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(BW_ICONS ${CMAKE_SOURCE_DIR}/resources/icons)
set(BW_STAGE ${CMAKE_BINARY_DIR}/share)
set(BW_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})

# Who answers for the package, under which licence, and where it lives: the
# package's control data, its copyright file and the AppStream data say the
# same.
set(BW_MAINTAINER "Bellwarden developers <developers@bellwarden.org>")
set(BW_HOMEPAGE "https://bellwarden.org/")
set(BW_LICENSE_SPDX "GPL-3.0-or-later")
set(BW_LICENSE_DEP5 "GPL-3+")
set(BW_DEVELOPER "The Bellwarden developers")
# The changelog's date line is the release date's, not the build's.
execute_process(COMMAND date -u -R -d @${BW_RELEASE_EPOCH}
                OUTPUT_VARIABLE BW_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Bitmaps for desktops that do not draw SVG icons: the sizes a panel uses
# come from the drawings made for them, the rest from the one drawing.
find_program(BW_RSVG_CONVERT rsvg-convert)
if(NOT BW_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icon's bitmaps; "
                      "scripts/deps.sh installs it")
endif()
set(BW_ICON_SIZES 16 22 24 32 48 64 128 256)
set(BW_ICON_PNGS)
foreach(size ${BW_ICON_SIZES})
  set(png ${BW_STAGE}/icons/hicolor/${size}x${size}/apps/bellwarden.png)
  set(svg ${BW_ICONS}/bellwarden.svg)
  if(EXISTS ${BW_ICONS}/bellwarden-${size}.svg)
    set(svg ${BW_ICONS}/bellwarden-${size}.svg)
  endif()
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BW_STAGE}/icons/hicolor/${size}x${size}/apps
    COMMAND ${BW_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
    DEPENDS ${svg} VERBATIM)
  list(APPEND BW_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${BW_PACKAGING}/bellwarden.metainfo.xml.in ${BW_STAGE}/metainfo/bellwarden.metainfo.xml @ONLY)
configure_file(${BW_PACKAGING}/bellwarden.1.in ${BW_STAGE}/man/bellwarden.1 @ONLY)
configure_file(${BW_PACKAGING}/bellwarden-privd.8.in ${BW_STAGE}/man/bellwarden-privd.8 @ONLY)
configure_file(${BW_PACKAGING}/changelog.in ${BW_STAGE}/doc/changelog @ONLY)
configure_file(${BW_PACKAGING}/copyright ${BW_STAGE}/doc/copyright @ONLY)
# Compressed without a name or time stamp, so the files are the same at
# every build.
set(BW_GZIPPED)
foreach(f man/bellwarden.1 man/bellwarden-privd.8 doc/changelog)
  add_custom_command(OUTPUT ${BW_STAGE}/${f}.gz
    COMMAND gzip -9 -n -c ${BW_STAGE}/${f} > ${BW_STAGE}/${f}.gz
    DEPENDS ${BW_STAGE}/${f} VERBATIM)
  list(APPEND BW_GZIPPED ${BW_STAGE}/${f}.gz)
endforeach()
add_custom_target(bw_desktop_files ALL DEPENDS ${BW_ICON_PNGS} ${BW_GZIPPED})

install(TARGETS bellwarden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB BW_DATA_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.hlp ${CMAKE_SOURCE_DIR}/resources/*.ico)
install(FILES ${BW_DATA_FILES} DESTINATION ${BW_DATA_DIR})
install(FILES ${BW_QM_FILES} DESTINATION ${BW_DATA_DIR}/translations)
install(FILES ${BW_PACKAGING}/bellwarden.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BW_ICONS}/bellwarden.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${BW_ICONS}/bellwarden-symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES ${BW_STAGE}/metainfo/bellwarden.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${BW_STAGE}/man/bellwarden.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BW_STAGE}/man/bellwarden-privd.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${BW_STAGE}/doc/copyright ${BW_STAGE}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bellwarden)
include(${CMAKE_CURRENT_LIST_DIR}/RemoveOldHelper.cmake)

# The Debian package: `cpack -G DEB` in the build folder gives
# bellwarden_<version>_<arch>.deb with everything installed above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bellwarden)
set(CPACK_PACKAGE_VERSION ${BW_VERSION})
set(CPACK_PACKAGE_VENDOR "${BW_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${BW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BW_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "daytime server and clock synchronisation in the tray")
# The long description, wrapped for the control file (lines under 80).
set(BW_DEB_DESCRIPTION "Bellwarden lives in the desktop's notification area. It answers every
request on TCP port 13 with the standard day and time text (the Daytime
protocol, RFC 867), and keeps the local clock right by asking a list of
servers, in order, for their day and time: other machines that offer the
Daytime service, or other copies of Bellwarden.
.
Setting the clock and listening on port 13 go through bellwarden-privd, a
small system bus service that asks polkit who may.")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${BW_DEB_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the program links come from dpkg-shlibdeps. Qt's plugins are
# loaded at run time and no linker sees them: the SVG icon engine draws the
# icon; the Wayland platform is wanted where there is a Wayland desktop. The
# clock service is started by the system bus and asks polkit. Qt's own
# translations (standard buttons in the user's language) come with
# qt6-translations-l10n; without it those stay English.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser makes the clock service's system user (postinst).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, default-dbus-system-bus | dbus-system-bus, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "polkitd, qt6-wayland, qt6-translations-l10n")
# Maintainer scripts (preinst, postinst, prerm, postrm) placed in
# packaging/debian/ go into the package as they are.
set(BW_DEB_SCRIPTS)
foreach(script preinst postinst prerm postrm)
  if(EXISTS ${BW_PACKAGING}/debian/${script})
    list(APPEND BW_DEB_SCRIPTS ${BW_PACKAGING}/debian/${script})
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${BW_DEB_SCRIPTS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
