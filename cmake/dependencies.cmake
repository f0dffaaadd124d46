# The libraries the rooms link, as leafdock_brotli, leafdock_sodium and leafdock_zip (plus
# nlohmann_json::nlohmann_json and CURL::libcurl): Debian's packages through pkg-config, or on
# Windows the static builds that scripts/build-windows-deps.sh makes from Debian's sources.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
add_library(leafdock_brotli INTERFACE)
add_library(leafdock_sodium INTERFACE)
add_library(leafdock_zip INTERFACE)

if(WIN32)
  # The one zlib mingw-w64 packages comes as a DLL and a static archive: the archive, for one file.
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(CURL CONFIG REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  # Brotli's pkg-config files name its DLL import libraries: the static archives are linked instead.
  find_path(LEAFDOCK_BROTLI_INCLUDE brotli/encode.h REQUIRED)
  foreach(part enc dec common)
    find_library(LEAFDOCK_BROTLI_${part} brotli${part}-static REQUIRED)
  endforeach()
  target_include_directories(leafdock_brotli INTERFACE "${LEAFDOCK_BROTLI_INCLUDE}")
  target_link_libraries(leafdock_brotli INTERFACE ${LEAFDOCK_BROTLI_enc} ${LEAFDOCK_BROTLI_dec}
    ${LEAFDOCK_BROTLI_common})
  find_path(LEAFDOCK_SODIUM_INCLUDE sodium.h REQUIRED)
  find_library(LEAFDOCK_SODIUM_LIBRARY NAMES libsodium.a sodium REQUIRED)
  target_include_directories(leafdock_sodium INTERFACE "${LEAFDOCK_SODIUM_INCLUDE}")
  target_compile_definitions(leafdock_sodium INTERFACE SODIUM_STATIC)
  target_link_libraries(leafdock_sodium INTERFACE "${LEAFDOCK_SODIUM_LIBRARY}")
  target_link_libraries(leafdock_zip INTERFACE libzip::zip)
else()
  find_package(PkgConfig REQUIRED)
  find_package(CURL REQUIRED)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_link_libraries(leafdock_brotli INTERFACE PkgConfig::BROTLI)
  target_link_libraries(leafdock_sodium INTERFACE PkgConfig::SODIUM)
  target_link_libraries(leafdock_zip INTERFACE PkgConfig::LIBZIP)
endif()
