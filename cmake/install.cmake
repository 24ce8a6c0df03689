# Installing and packaging: `cmake --install` puts the executable in bin/, the read-only data
# (scenes, data sets, demo files, product sources) and the packed product bundles in
# share/zarvik/, and the desktop entry and icon where XDG desktops look. The executable finds
# them relative to itself (src/platform/files/install_layout.h), so the tree can be moved.
# `cpack` (in the build folder) makes a .deb whose dependencies are the Debian packages of
# the shared libraries actually linked (dpkg-shlibdeps); the executable in it is stripped and
# its debug information goes into a separate -dbgsym package.
include(GNUInstallDirs)

install(TARGETS zarvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The webcam and media modules, where the installed program looks for them
# (platform/files/install_layout.h).
install(TARGETS zk_webcam_module zk_media_module LIBRARY DESTINATION lib/zarvik)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarvik/data)
# The bundles the embedded content server of `zarvik demo` and the window serves.
install(DIRECTORY ${CMAKE_BINARY_DIR}/content/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarvik/content)
# The demo's camera video, drawn at build time.
install(DIRECTORY ${CMAKE_BINARY_DIR}/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarvik/demo)
# The features of the shipped image targets, compiled at build time.
install(DIRECTORY ${CMAKE_BINARY_DIR}/image-targets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarvik/image-targets)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/zarvik.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/zarvik.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zarvik AR")
set(CPACK_PACKAGE_CONTACT "Zarvik AR developers <dev@zarvik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AR teaching lessons over the printed panels of a teaching garment")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The debug-info step below splits the debug information off and strips the executable
# itself; stripping first would leave it nothing to split.
set(CPACK_STRIP_FILES FALSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not a shared library, so dpkg-shlibdeps cannot see it: the font the pages and the
# interface are set in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
