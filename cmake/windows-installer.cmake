# The Windows installer (NSIS, Debian's makensis):
#   leafdock_add_installer(<target> <output> <payload> <loader> [<dependency>...])
# packs the executable `payload` as leafdock.exe and, when `loader` is not empty, that file as
# WebView2Loader.dll beside it (each a file path or a generator expression).
find_program(MAKENSIS makensis REQUIRED)

# Microsoft's WebView2Loader.dll (x64, from Microsoft's WebView2 package), packed beside
# leafdock.exe when given, which then starts the runtime through it. Without it Leafdock finds and
# starts the runtime itself. The build fetches nothing, so it comes from the builder.
set(LEAFDOCK_WEBVIEW2_LOADER "" CACHE FILEPATH "Microsoft's x64 WebView2Loader.dll, packed into the installer")
if(LEAFDOCK_WEBVIEW2_LOADER AND NOT EXISTS "${LEAFDOCK_WEBVIEW2_LOADER}")
  message(FATAL_ERROR "LEAFDOCK_WEBVIEW2_LOADER names ${LEAFDOCK_WEBVIEW2_LOADER}, which does not exist")
endif()

function(leafdock_add_installer target output payload loader)
  set(loader_define)
  if(loader)
    set(loader_define "-DWEBVIEW2_LOADER=${loader}")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DPRODUCT_NAME=${LEAFDOCK_PRODUCT_NAME}"
            "-DVERSION=${PROJECT_VERSION}" "-DMAKER=${LEAFDOCK_MAKER}" "-DAPP_ID=${LEAFDOCK_APP_ID}"
            "-DEXE=${payload}" "-DICON=${LEAFDOCK_WINDOWS_ICON}" "-DOUTFILE=${output}"
            ${loader_define}
            "${PROJECT_SOURCE_DIR}/packaging/windows/leafdock.nsi"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/leafdock.nsi" "${LEAFDOCK_WINDOWS_ICON}" ${ARGN}
    COMMENT "Packing ${output}")
  add_custom_target(${target} ALL DEPENDS "${output}")
  add_dependencies(${target} leafdock_windows_icon)
endfunction()

set(LEAFDOCK_INSTALLER "${CMAKE_BINARY_DIR}/${LEAFDOCK_PRODUCT_NAME}-${PROJECT_VERSION}-setup.exe")
leafdock_add_installer(leafdock_installer "${LEAFDOCK_INSTALLER}" $<TARGET_FILE:leafdock> "${LEAFDOCK_WEBVIEW2_LOADER}"
  leafdock)
