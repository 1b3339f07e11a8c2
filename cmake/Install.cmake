# Install layout and the Debian package, for a prefix given at install time:
#
#   bin/bellwarden                                  the program
#   share/bellwarden/                               its help file and icon files
#   share/applications/bellwarden.desktop           the menu entry
#   share/icons/hicolor/{scalable,symbolic,NxN}/apps/ the icon
#   share/metainfo/bellwarden.metainfo.xml          AppStream data
#   share/man/man1/bellwarden.1.gz                  the manual page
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

# Bitmaps for desktops that do not draw SVG icons, rendered from the one drawing.
find_program(BW_RSVG_CONVERT rsvg-convert)
if(NOT BW_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icon's bitmaps; "
                      "scripts/deps.sh installs it")
endif()
set(BW_ICON_SIZES 16 22 24 32 48 64 128 256)
set(BW_ICON_PNGS)
foreach(size ${BW_ICON_SIZES})
  set(png ${BW_STAGE}/icons/hicolor/${size}x${size}/apps/bellwarden.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BW_STAGE}/icons/hicolor/${size}x${size}/apps
    COMMAND ${BW_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${BW_ICONS}/bellwarden.svg
    DEPENDS ${BW_ICONS}/bellwarden.svg VERBATIM)
  list(APPEND BW_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${BW_PACKAGING}/bellwarden.metainfo.xml.in ${BW_STAGE}/metainfo/bellwarden.metainfo.xml @ONLY)
configure_file(${BW_PACKAGING}/bellwarden.1.in ${BW_STAGE}/man/bellwarden.1 @ONLY)
add_custom_command(OUTPUT ${BW_STAGE}/man/bellwarden.1.gz
  COMMAND gzip -9 -n -c ${BW_STAGE}/man/bellwarden.1 > ${BW_STAGE}/man/bellwarden.1.gz
  DEPENDS ${BW_STAGE}/man/bellwarden.1 VERBATIM)
add_custom_target(bw_desktop_files ALL DEPENDS ${BW_ICON_PNGS} ${BW_STAGE}/man/bellwarden.1.gz)

install(TARGETS bellwarden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB BW_DATA_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.hlp ${CMAKE_SOURCE_DIR}/resources/*.ico)
install(FILES ${BW_DATA_FILES} DESTINATION ${BW_DATA_DIR})
install(FILES ${BW_PACKAGING}/bellwarden.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BW_ICONS}/bellwarden.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${BW_ICONS}/bellwarden-symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES ${BW_STAGE}/metainfo/bellwarden.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${BW_STAGE}/man/bellwarden.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
include(${CMAKE_CURRENT_LIST_DIR}/RemoveOldHelper.cmake)

# The Debian package: `cpack -G DEB` in the build folder gives
# bellwarden_<version>_<arch>.deb with everything installed above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bellwarden)
set(CPACK_PACKAGE_VERSION ${BW_VERSION})
set(CPACK_PACKAGE_VENDOR "Bellwarden developers")
set(CPACK_PACKAGE_CONTACT "Bellwarden developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "daytime server and clock synchronisation in the tray")
set(CPACK_PACKAGE_DESCRIPTION "${BW_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the program links come from dpkg-shlibdeps. Qt's plugins are
# loaded at run time and no linker sees them: the SVG icon engine draws the
# icon; the Wayland platform is wanted where there is a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
