# Installation layout and the Debian package.
#
#   <prefix>/lib/kestrove/kestrove                   the app
#   <prefix>/lib/kestrove/kestrove-collector         the collector, found beside the app
#   <prefix>/lib/kestrove/kestrove-setup-window      the setup window's program (started by the app)
#   <prefix>/bin/kestrove -> ../lib/kestrove/kestrove
#   <prefix>/share/applications, icons/hicolor       desktop entry and icons
#   <prefix>/share/metainfo                          the AppStream description
#   <prefix>/share/doc/kestrove-app                  copyright and changelog
#   <prefix>/share/man/man1/kestrove.1.gz             the manual page
# No system-wide autostart entry: pairing writes the user's own one.
include(GNUInstallDirs)
set(KESTROVE_APP_ID "com.plovenik.kestrove")
set(KESTROVE_PACKAGE "kestrove-app")
# Where software centres find the project and its screenshots (the files of
# docs/screenshots/ under <homepage>/screenshots/).
set(KESTROVE_HOMEPAGE "https://kestrove.invalid" CACHE STRING "The project's web address")
# A private folder: plain lib/, not the multiarch one, so the link below is stable.
set(KESTROVE_LIBEXEC "lib/kestrove")

install(TARGETS kestrove RUNTIME DESTINATION ${KESTROVE_LIBEXEC})
install(TARGETS kestrove-setup-window RUNTIME DESTINATION ${KESTROVE_LIBEXEC})
if(EXISTS ${PROJECT_SOURCE_DIR}/binaries/kestrove-collector)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/binaries/kestrove-collector DESTINATION ${KESTROVE_LIBEXEC})
else()
  install(TARGETS kestrove-demo-collector RUNTIME DESTINATION ${KESTROVE_LIBEXEC})
endif()
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${KESTROVE_LIBEXEC}/kestrove
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kestrove\" SYMBOLIC)")

install(FILES packaging/${KESTROVE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES icons/icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME ${KESTROVE_APP_ID}.png)
install(FILES icons/kestrove-tray-symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${KESTROVE_APP_ID}-symbolic.svg)

configure_file(packaging/${KESTROVE_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${KESTROVE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${KESTROVE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian's documentation of a package: its copyright file as it is; the
# changelog and the manual page compressed as policy asks (gzip -9n: no name
# or time stamp inside, so the same input gives the same bytes).
foreach(document changelog kestrove.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${document})
  execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/${document}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/${document}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KESTROVE_PACKAGE})
install(FILES ${CMAKE_BINARY_DIR}/kestrove.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${KESTROVE_PACKAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kestrove")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Menu bar view of the Kestrove collector")
set(CPACK_PACKAGE_FILE_NAME "kestrove-app_${PROJECT_VERSION}_amd64")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_NAME "${KESTROVE_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrove developers <dev@kestrove.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the link handler, a secret service to keep tokens in,
# and Mesa's DRI driver, without which the web view cannot start. The icons
# are SVG: the window's symbolic icons and a GTK panel that reads the tray
# icon by name draw them with librsvg's image loader, which GTK's own
# packages only recommend (a minimal install has none).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, at-spi2-core, librsvg2-common")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DESCRIPTION "Kestrove sits in the status bar and shows what the Kestrove collector
reports: the connection to your dashboard, the last run and the state of
every service. Its setup window pairs this computer with the dashboard and
connects vendor services; tokens are kept in the Secret Service.")
include(CPack)
