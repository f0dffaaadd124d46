# The Windows executable: GUI subsystem (no console), and its resources from the one identity: the
# version block, the icon group (one 256x256 32-bit image) and the Common Controls 6 manifest.
enable_language(RC)
set(LEAFDOCK_WINDOWS_ICON "${CMAKE_BINARY_DIR}/generated/leafdock.ico")
set(LEAFDOCK_WINDOWS_MANIFEST "${CMAKE_SOURCE_DIR}/src/host/windows/leafdock.exe.manifest")
add_custom_command(
  OUTPUT "${LEAFDOCK_WINDOWS_ICON}"
  COMMAND "${MAGICK_CONVERT}" "${CMAKE_SOURCE_DIR}/icons/128x128@2x.png" -resize 256x256! -depth 8
          -define icon:auto-resize=256 "${LEAFDOCK_WINDOWS_ICON}"
  DEPENDS "${CMAKE_SOURCE_DIR}/icons/128x128@2x.png"
  COMMENT "Making the Windows icon")
# Installers packed in other folders of the build (the tests') wait for the icon through this target.
add_custom_target(leafdock_windows_icon DEPENDS "${LEAFDOCK_WINDOWS_ICON}")
configure_file(src/host/windows/leafdock.rc.in "${CMAKE_BINARY_DIR}/generated/leafdock.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/generated/leafdock.rc" PROPERTIES
  OBJECT_DEPENDS "${LEAFDOCK_WINDOWS_ICON};${LEAFDOCK_WINDOWS_MANIFEST}")
target_sources(leafdock PRIVATE "${CMAKE_BINARY_DIR}/generated/leafdock.rc")
set_target_properties(leafdock PROPERTIES WIN32_EXECUTABLE ON)
include(cmake/windows-installer.cmake)
