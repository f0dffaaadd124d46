# Fails when the "version" of the JSON file PACKAGE_JSON is not EXPECTED_VERSION. Included while
# configuring, and run as `cmake -DPACKAGE_JSON=<file> -DEXPECTED_VERSION=<version> -P` by a test.

# The leading space keeps CMake from wrapping the reason, so that it reads, and is matched, whole.
macro(leafdock_refuse_page_version)
  string(CONCAT leafdock_reason ${ARGN})
  message(FATAL_ERROR " ${leafdock_reason}")
endmacro()

if(NOT DEFINED PACKAGE_JSON OR NOT DEFINED EXPECTED_VERSION)
  leafdock_refuse_page_version("check_page_version.cmake needs PACKAGE_JSON and EXPECTED_VERSION")
endif()
if(NOT EXISTS "${PACKAGE_JSON}" OR IS_DIRECTORY "${PACKAGE_JSON}")
  leafdock_refuse_page_version("${PACKAGE_JSON} does not exist")
endif()
file(READ "${PACKAGE_JSON}" leafdock_package_text)
string(JSON leafdock_page_type ERROR_VARIABLE leafdock_json_error TYPE "${leafdock_package_text}" version)
if(leafdock_json_error)
  leafdock_refuse_page_version("${PACKAGE_JSON} has no readable \"version\": ${leafdock_json_error}")
endif()
if(NOT leafdock_page_type STREQUAL "STRING")
  leafdock_refuse_page_version("${PACKAGE_JSON} has a \"version\" that is not a string")
endif()
string(JSON leafdock_page_version GET "${leafdock_package_text}" version)
if(NOT leafdock_page_version STREQUAL EXPECTED_VERSION)
  leafdock_refuse_page_version("${PACKAGE_JSON} has version \"${leafdock_page_version}\", but project() in "
                               "CMakeLists.txt says \"${EXPECTED_VERSION}\": give both the same version")
endif()
unset(leafdock_package_text)
unset(leafdock_page_type)
unset(leafdock_json_error)
unset(leafdock_page_version)
