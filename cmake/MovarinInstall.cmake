# Installs Movarin like a desktop program, in the freedesktop places under the
# prefix (GNUInstallDirs), and describes the Debian package that `cpack -G DEB`
# builds from that installation. Included after the programs are defined.
include(GNUInstallDirs)

set(MOVARIN_APP_ID io.github.movarin.Movarin)

install(TARGETS movarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The command-line front end, when the tree has it.
if(TARGET movarin-cli)
    install(TARGETS movarin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/${MOVARIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${MOVARIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/scalable/${MOVARIN_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/${size}x${size}/${MOVARIN_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(MOVARIN_PACKAGE_MAINTAINER "Movarin developers <movarin-dev@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME movarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MOVARIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "annotate how objects move in a video")
# The summary is the package's synopsis line; CPack formats this text below it.
set(CPACK_PACKAGE_DESCRIPTION
    "Movarin outlines objects as polygons or boxes in the frames of a video (a
folder of frame images, or a video file it imports), tracks the outlines from
frame to frame, orders the objects by depth and exports the annotation as an
XML project and as label images.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MOVARIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # movarin_<version>_<arch>.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Library dependencies come from dpkg-shlibdeps; the window also needs Qt's
# platform plug-ins, which no binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
