# Installs the host with what a Linux desktop needs to list and launch it, and sets up CPack.
# Included from the top-level CMakeLists.txt once the `leafdock` target exists.

include(GNUInstallDirs)

# The application's names, maker and release come from cmake/identity.cmake.
set(LEAFDOCK_EXECUTABLE "${LEAFDOCK_PACKAGE_WORD}")

# Everything the application needs lives in this component, so a package can leave out whatever
# else the build tree knows how to install.
set(LEAFDOCK_INSTALL_COMPONENT "leafdock")

set(LEAFDOCK_PACKAGING_SOURCE_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(LEAFDOCK_PACKAGING_BINARY_DIR "${PROJECT_BINARY_DIR}/packaging")

configure_file("${LEAFDOCK_PACKAGING_SOURCE_DIR}/com.leafdock.app.desktop.in"
               "${LEAFDOCK_PACKAGING_BINARY_DIR}/${LEAFDOCK_APP_ID}.desktop" @ONLY)
configure_file("${LEAFDOCK_PACKAGING_SOURCE_DIR}/com.leafdock.app.metainfo.xml.in"
               "${LEAFDOCK_PACKAGING_BINARY_DIR}/${LEAFDOCK_APP_ID}.metainfo.xml" @ONLY)
configure_file("${LEAFDOCK_PACKAGING_SOURCE_DIR}/copyright.in" "${LEAFDOCK_PACKAGING_BINARY_DIR}/copyright" @ONLY)

install(TARGETS leafdock
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  COMPONENT ${LEAFDOCK_INSTALL_COMPONENT})

install(FILES "${LEAFDOCK_PACKAGING_BINARY_DIR}/${LEAFDOCK_APP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
  COMPONENT ${LEAFDOCK_INSTALL_COMPONENT})

install(FILES "${LEAFDOCK_PACKAGING_BINARY_DIR}/${LEAFDOCK_APP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo"
  COMPONENT ${LEAFDOCK_INSTALL_COMPONENT})

# The icon theme finds icons by the desktop entry's Icon= name, so each file takes the app id.
set(LEAFDOCK_HICOLOR_DIR "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
foreach(icon_pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon_pair 0 icon_file)
  list(GET icon_pair 1 icon_size)
  install(FILES "${PROJECT_SOURCE_DIR}/icons/${icon_file}"
    DESTINATION "${LEAFDOCK_HICOLOR_DIR}/${icon_size}/apps"
    RENAME "${LEAFDOCK_APP_ID}.png"
    COMPONENT ${LEAFDOCK_INSTALL_COMPONENT})
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/icons/leafdock.svg"
  DESTINATION "${LEAFDOCK_HICOLOR_DIR}/scalable/apps"
  RENAME "${LEAFDOCK_APP_ID}.svg"
  COMPONENT ${LEAFDOCK_INSTALL_COMPONENT})

# Debian's policy wants every package to say whose it is.
install(FILES "${LEAFDOCK_PACKAGING_BINARY_DIR}/copyright"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}"
  COMPONENT ${LEAFDOCK_INSTALL_COMPONENT})

include("${CMAKE_CURRENT_LIST_DIR}/package.cmake")
