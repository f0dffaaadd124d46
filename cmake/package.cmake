# CPack settings for the Debian package: `cpack -G DEB` in the build folder.
# Expects the variables that cmake/identity.cmake and cmake/install.cmake set.

set(CPACK_PACKAGE_NAME "${LEAFDOCK_PACKAGE_WORD}")
set(CPACK_PACKAGE_VENDOR "${LEAFDOCK_MAKER}")
set(CPACK_PACKAGE_CONTACT "${LEAFDOCK_MAKER} <${LEAFDOCK_CONTACT}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LEAFDOCK_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${LEAFDOCK_SUMMARY}")
# Debian wants the long description in lines under 80 characters; CPack indents each line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "${LEAFDOCK_PRODUCT_NAME} gathers PDF files into a list and previews them one at a time."
  "Name the pages you want with range expressions such as 2-4,7 or 3: and"
  "concatenate the named pages of every checked file into one new PDF, or"
  "delete pages from the files after a confirmation that lists every change.")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

# Only the application's component: the build tree may hold install rules of its dependencies
# (headers, static libraries, test programs) that have no place on a user's machine. The four
# fields are build folder, project name, component and subdirectory.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${LEAFDOCK_INSTALL_COMPONENT};/")

set(CPACK_DEBIAN_PACKAGE_NAME "${LEAFDOCK_PACKAGE_WORD}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LEAFDOCK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies come from the libraries the executable links, as dpkg-shlibdeps (dpkg-dev) finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

find_program(LEAFDOCK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT LEAFDOCK_DPKG_SHLIBDEPS)
  message(WARNING "dpkg-shlibdeps (package dpkg-dev) is missing: `cpack -G DEB` cannot compute the package's dependencies")
endif()

include(CPack)
