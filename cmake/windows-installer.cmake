# The Windows installer (NSIS, Debian's makensis):
#   leafdock_add_installer(<target> <output> <payload> <loader> [<dependency>...]
#                          [RUNTIME_URL <address>] [RUNTIME_SIGNATURE_UNCHECKED])
# packs the executable `payload` as leafdock.exe and, when `loader` is not empty, that file as
# WebView2Loader.dll beside it (each a file path or a generator expression). Where the machine lacks
# the WebView2 runtime, the installer downloads its bootstrapper from RUNTIME_URL and runs it when
# its signature is LEAFDOCK_WEBVIEW2_SETUP_SIGNER's (RUNTIME_URL defaults to the setting below;
# RUNTIME_SIGNATURE_UNCHECKED skips the check, for a test's unsigned stand-in).
find_program(MAKENSIS makensis REQUIRED)

# Microsoft's WebView2Loader.dll (x64, from Microsoft's WebView2 package), packed beside
# leafdock.exe when given, which then starts the runtime through it. Without it Leafdock finds and
# starts the runtime itself. The build fetches nothing, so it comes from the builder.
set(LEAFDOCK_WEBVIEW2_LOADER "" CACHE FILEPATH "Microsoft's x64 WebView2Loader.dll, packed into the installer")
if(LEAFDOCK_WEBVIEW2_LOADER AND NOT EXISTS "${LEAFDOCK_WEBVIEW2_LOADER}")
  message(FATAL_ERROR "LEAFDOCK_WEBVIEW2_LOADER names ${LEAFDOCK_WEBVIEW2_LOADER}, which does not exist")
endif()

# Microsoft's documented link to the Evergreen bootstrapper, and the name its signature carries.
set(LEAFDOCK_WEBVIEW2_SETUP_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703" CACHE STRING
  "Where the installer downloads the WebView2 runtime's bootstrapper from")
set(LEAFDOCK_WEBVIEW2_SETUP_SIGNER "Microsoft Corporation" CACHE STRING
  "Whose Authenticode signature the downloaded bootstrapper must carry")

# Downloads the bootstrapper, checks its signature and runs it: packed into the installer, run from
# its temporary folder, never installed.
add_executable(leafdock_runtime_setup WIN32 "${PROJECT_SOURCE_DIR}/packaging/windows/runtime_setup.cpp")
target_include_directories(leafdock_runtime_setup PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_options(leafdock_runtime_setup PRIVATE -municode -static)
target_link_libraries(leafdock_runtime_setup PRIVATE urlmon wintrust crypt32)
target_compile_options(leafdock_runtime_setup PRIVATE ${LEAFDOCK_WARNINGS})

function(leafdock_add_installer target output payload loader)
  cmake_parse_arguments(PARSE_ARGV 4 installer "RUNTIME_SIGNATURE_UNCHECKED" "RUNTIME_URL" "")
  if(NOT installer_RUNTIME_URL)
    set(installer_RUNTIME_URL "${LEAFDOCK_WEBVIEW2_SETUP_URL}")
  endif()
  set(installer_RUNTIME_SIGNER "${LEAFDOCK_WEBVIEW2_SETUP_SIGNER}")
  if(installer_RUNTIME_SIGNATURE_UNCHECKED)
    set(installer_RUNTIME_SIGNER "")
  endif()
  set(loader_define)
  if(loader)
    set(loader_define "-DWEBVIEW2_LOADER=${loader}")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DPRODUCT_NAME=${LEAFDOCK_PRODUCT_NAME}"
            "-DVERSION=${PROJECT_VERSION}" "-DMAKER=${LEAFDOCK_MAKER}" "-DAPP_ID=${LEAFDOCK_APP_ID}"
            "-DEXE=${payload}" "-DICON=${LEAFDOCK_WINDOWS_ICON}" "-DOUTFILE=${output}"
            ${loader_define} "-DRUNTIME_SETUP=$<TARGET_FILE:leafdock_runtime_setup>"
            "-DRUNTIME_SETUP_URL=${installer_RUNTIME_URL}" "-DRUNTIME_SETUP_SIGNER=${installer_RUNTIME_SIGNER}"
            "${PROJECT_SOURCE_DIR}/packaging/windows/leafdock.nsi"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/leafdock.nsi" "${LEAFDOCK_WINDOWS_ICON}" leafdock_runtime_setup
            ${installer_UNPARSED_ARGUMENTS}
    COMMENT "Packing ${output}")
  add_custom_target(${target} ALL DEPENDS "${output}")
  add_dependencies(${target} leafdock_windows_icon)
endfunction()

set(LEAFDOCK_INSTALLER "${CMAKE_BINARY_DIR}/${LEAFDOCK_PRODUCT_NAME}-${PROJECT_VERSION}-setup.exe")
leafdock_add_installer(leafdock_installer "${LEAFDOCK_INSTALLER}" $<TARGET_FILE:leafdock> "${LEAFDOCK_WEBVIEW2_LOADER}"
  leafdock)
