# What `cmake --install` puts on a Linux system, and the Debian package CPack
# builds from it (scripts/package). Only what the app needs at run time: the
# executable, its desktop entry, its icons, its AppStream metainfo, the tray
# pictures, the GNOME Shell extension and the package's copyright and changelog.
if(WIN32 OR APPLE)
  return()
endif()
include(GNUInstallDirs)
# Directories as Debian wants them, whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(rododav_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
set(rododav_package_share ${CMAKE_INSTALL_DATADIR}/talvo-rododav)

install(TARGETS talvo-rododav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${rododav_linux}/${RODODAV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The tray service looks for its pictures in ../share/talvo-rododav/assets
# beside the installed executable.
install(FILES ${PROJECT_SOURCE_DIR}/assets/tray_idle.ico ${PROJECT_SOURCE_DIR}/assets/tray_paused.ico
  ${PROJECT_SOURCE_DIR}/assets/tray_tracking.ico DESTINATION ${rododav_package_share}/assets)

# The GNOME Shell extension that tells the app which window is in front on
# GNOME's Wayland session (GNOME has no other way); installed for every user,
# enabled by each person in Extensions.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/gnome-shell-extension/focused-window@talvo-rododav.org
  DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)

# Icons: the scalable SVG and the sizes desktops ask for, drawn from it at
# build time.
install(FILES ${rododav_linux}/${RODODAV_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(RODODAV_RSVG_CONVERT rsvg-convert)
if(RODODAV_RSVG_CONVERT)
  set(rododav_icon_pngs)
  foreach(size 16 22 24 32 48 64 128 256 512)
    set(png ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${RODODAV_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
      COMMAND ${RODODAV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${rododav_linux}/${RODODAV_APP_ID}.svg
      DEPENDS ${rododav_linux}/${RODODAV_APP_ID}.svg VERBATIM)
    list(APPEND rododav_icon_pngs ${png})
  endforeach()
  add_custom_target(rododav_icons ALL DEPENDS ${rododav_icon_pngs})
  install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
else()
  message(WARNING "rsvg-convert (librsvg2-bin, installed by scripts/setup) is missing: only the scalable icon is installed")
endif()

# The metainfo names this build's version; its date is the day of configuring
# (or of SOURCE_DATE_EPOCH).
string(TIMESTAMP RODODAV_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${rododav_linux}/${RODODAV_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/packaging/${RODODAV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${RODODAV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian asks every package for its copyright and a compressed changelog.
set(RODODAV_PACKAGE_MAINTAINER "Talvo Rododav maintainers <packages@rododav.test>" CACHE STRING
  "Maintainer of the Debian package (name <e-mail>)")
string(TIMESTAMP rododav_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/changelog
  "talvo-rododav (${RODODAV_APP_VERSION}) stable; urgency=medium\n\n"
  "  * Version ${RODODAV_APP_VERSION}.\n\n"
  " -- ${RODODAV_PACKAGE_MAINTAINER}  ${rododav_changelog_date}\n")
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${rododav_linux}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talvo-rododav)

# The manual page, compressed as Debian wants it (the copy makes an edit of
# the page configure again).
configure_file(${rododav_linux}/talvo-rododav.1 ${CMAKE_BINARY_DIR}/packaging/talvo-rododav.1 COPYONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/talvo-rododav.1
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/talvo-rododav.1.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/talvo-rododav.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: build/talvo-rododav_<version>_amd64.deb. Its run-time
# dependencies are what dpkg-shlibdeps finds in the binary plus what the app
# loads without linking it: the QML modules it imports (their plugins are
# opened at run time), Qt's SVG module (the image plugin draws the views'
# SVG pictures with it), the X cursor library the X11 plugin opens, the
# Secret Service library the keychain library opens for the session's tokens
# (without it the session would live only for the run), and its two fonts (it carries copies, yet takes the system's files where they are
# installed).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvo-rododav)
set(CPACK_PACKAGE_VERSION ${RODODAV_APP_VERSION})
set(CPACK_PACKAGE_VENDOR Talvo)
set(CPACK_PACKAGE_CONTACT ${RODODAV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop time tracker for an organisation's projects")
set(CPACK_PACKAGE_DESCRIPTION "Records working time against the organisation's projects and tasks,
gathers the evidence the organisation asks for (screenshots, activity
levels, idle periods, webcam checks) and keeps working offline: what cannot
reach the server waits on this computer and is sent once the server answers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, \
libqt6svg6, libxcursor1, libsecret-1-0, fonts-inter, fonts-material-design-icons-iconfont")
# The webcam checks run ffmpeg when it is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
