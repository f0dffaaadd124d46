# The Windows installer (NSIS, Debian's makensis): leafdock_add_installer(<target> <output> <payload>)
# packs the executable `payload` (a file path or a generator expression) as leafdock.exe.
find_program(MAKENSIS makensis REQUIRED)

function(leafdock_add_installer target output payload)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DPRODUCT_NAME=${LEAFDOCK_PRODUCT_NAME}"
            "-DVERSION=${PROJECT_VERSION}" "-DMAKER=${LEAFDOCK_MAKER}" "-DAPP_ID=${LEAFDOCK_APP_ID}"
            "-DEXE=${payload}" "-DICON=${LEAFDOCK_WINDOWS_ICON}" "-DOUTFILE=${output}"
            "${PROJECT_SOURCE_DIR}/packaging/windows/leafdock.nsi"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/leafdock.nsi" "${LEAFDOCK_WINDOWS_ICON}" ${ARGN}
    COMMENT "Packing ${output}")
  add_custom_target(${target} ALL DEPENDS "${output}")
  add_dependencies(${target} leafdock_windows_icon)
endfunction()

set(LEAFDOCK_INSTALLER "${CMAKE_BINARY_DIR}/${LEAFDOCK_PRODUCT_NAME}-${PROJECT_VERSION}-setup.exe")
leafdock_add_installer(leafdock_installer "${LEAFDOCK_INSTALLER}" $<TARGET_FILE:leafdock> leafdock)
