# What "cmake --install" puts in place and how CPack makes the Debian package of it (scripts/package).
# On Windows only the program is installed: the simulator needs a pseudo-terminal.
include(GNUInstallDirs)

install(TARGETS telsoren RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
    return()
endif()
install(TARGETS telsoren-fcsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(telsoren_linux ${CMAKE_SOURCE_DIR}/packaging/linux)
install(FILES ${telsoren_linux}/org.telsoren.Telsoren.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${telsoren_linux}/org.telsoren.Telsoren.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${telsoren_linux}/icons/telsoren-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME telsoren.png)
endforeach()
install(FILES ${telsoren_linux}/icons/telsoren.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${telsoren_linux}/README DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telsoren)
set(CPACK_PACKAGE_VENDOR "The Telsoren developers")
set(CPACK_PACKAGE_CONTACT "The Telsoren developers <telsoren@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries it links: the display plugins, and Qt's own Chinese texts for the dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ground station for small multirotor flight controllers
Telsoren talks to a small multirotor flight controller over a serial port
(usually a USB-serial adapter) and shows its telemetry live: attitude,
sensors, GPS, battery, waveforms, a terminal, a CSV logger, PID tuning and
firmware upgrade. The program is in Simplified Chinese. The simulated flight
controller telsoren-fcsim comes with it.
.
To open a serial adapter your user must be in the dialout group
(sudo adduser $USER dialout, then log in again). ModemManager probes new
serial adapters for a few seconds after they are plugged in and holds the
port meanwhile: wait, or remove modemmanager if no mobile modem is used.")
include(CPack)
