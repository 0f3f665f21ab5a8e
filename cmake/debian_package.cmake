# The Debian package of the program (`cpack -G DEB` or the `package` target),
# named and described by the host settings read in install_files.cmake. It
# holds the install component only, so the test builds stay out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION "${SORVANI_APP_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${SORVANI_APP_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "${SORVANI_APP_PRODUCT_NAME} shows one web application in a desktop window of its own,
with keyboard shortcuts, a zoom per site that survives restarts, downloads
saved into the Downloads folder, and links to other sites opened in the
system browser.")
set(CPACK_PACKAGE_CONTACT "${SORVANI_APP_AUTHOR}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SORVANI_APP_AUTHOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Depends is worked out by dpkg-shlibdeps from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${SORVANI_INSTALL_COMPONENT})
# One package, not one per component.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
