# Who the application is, written once: the host's generated identity header, the install
# templates and the Debian package take these values, and the version is project()'s.
# Included from the top-level CMakeLists.txt right after project().

set(LEAFDOCK_PRODUCT_NAME "Leafdock")
# The window class, the desktop entry's and AppStream file's names and the icons' names: a
# desktop matches a window to its entry by it, so the host and the install rules must agree.
if(NOT DEFINED LEAFDOCK_APP_ID)
  set(LEAFDOCK_APP_ID "com.leafdock.app")
endif()
# The executable's and the Debian package's name, and the word of the updater's User-Agent.
set(LEAFDOCK_PACKAGE_WORD "leafdock")
set(LEAFDOCK_MAKER "Ostrand LLC")
set(LEAFDOCK_MAKER_ID "com.ostrand")
set(LEAFDOCK_CONTACT "support@leafdock.app")
set(LEAFDOCK_HOMEPAGE "https://leafdock.app")
# AppStream wants a summary without a closing full stop.
set(LEAFDOCK_SUMMARY "Gather PDF files, pick their pages, and concatenate or delete them")
set(LEAFDOCK_RELEASE_DATE "2026-12-16")

# The values land in C++ string literals, XML and desktop entries unescaped, so none may hold a
# character that any of them would read as markup.
foreach(name PROJECT_VERSION LEAFDOCK_PRODUCT_NAME LEAFDOCK_APP_ID LEAFDOCK_PACKAGE_WORD LEAFDOCK_MAKER
        LEAFDOCK_MAKER_ID LEAFDOCK_CONTACT LEAFDOCK_HOMEPAGE LEAFDOCK_SUMMARY LEAFDOCK_RELEASE_DATE)
  if("${${name}}" STREQUAL "" OR "${${name}}" MATCHES "[\"\\\\<>&\n\r]")
    message(FATAL_ERROR "${name} is empty or holds one of \" \\ < > & or a line break: \"${${name}}\"")
  endif()
endforeach()

# The page is versioned with the application; its package.json must say the same version.
set(LEAFDOCK_PAGE_PACKAGE_JSON "${CMAKE_CURRENT_LIST_DIR}/../web/package.json")
cmake_path(NORMAL_PATH LEAFDOCK_PAGE_PACKAGE_JSON)
set(PACKAGE_JSON "${LEAFDOCK_PAGE_PACKAGE_JSON}")
set(EXPECTED_VERSION "${PROJECT_VERSION}")
include("${CMAKE_CURRENT_LIST_DIR}/check_page_version.cmake")
unset(PACKAGE_JSON)
unset(EXPECTED_VERSION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LEAFDOCK_PAGE_PACKAGE_JSON}")
