# Install rules and the Debian package: the program, its manual page, desktop
# entry and icon, the manual, the systemd unit and the settings of the service,
# in the standard places below CMAKE_INSTALL_PREFIX (/usr for the package,
# whose settings then live in /etc/kvt).
include(GNUInstallDirs)

set(KVT_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KVT_CONF_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/kvt/kvt.conf)
set(KVT_BIN_DIR ${CMAKE_INSTALL_FULL_BINDIR})
set(KVT_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
configure_file(${KVT_PACKAGING_DIR}/kvt.1.in ${CMAKE_BINARY_DIR}/packaging/kvt.1 @ONLY)
configure_file(${KVT_PACKAGING_DIR}/kvt.service.in ${CMAKE_BINARY_DIR}/packaging/kvt.service
               @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${KVT_CONF_FILE}\n")

install(TARGETS kvt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/kvt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KVT_PACKAGING_DIR}/kvt.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/src/ntrip-logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME kvt.png)
install(FILES ${CMAKE_BINARY_DIR}/src/kvthelp.html ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# systemd looks for units below /usr/lib and /usr/local/lib, whatever the libdir.
install(FILES ${CMAKE_BINARY_DIR}/packaging/kvt.service DESTINATION lib/systemd/system)
# The settings directory is absolute: /etc, not /usr/etc, for the prefix /usr.
install(FILES ${KVT_PACKAGING_DIR}/kvt.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/kvt
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "FZA <kvt@fza.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time GNSS Ntrip stream client")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "real-time GNSS Ntrip stream client
 KVT pulls GNSS data streams from Ntrip casters, decodes RTCM 2.x, RTCM 3.x
 and RTIGS and writes RINEX observation and navigation files, synchronised
 observations on a TCP port and in a file, and a log. It runs with a window
 or as the systemd service kvt.service, and replays recorded streams offline.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES TRUE)
# The libraries it links (Qt 6 with its platform plugins) found by dpkg-shlibdeps;
# the maintainer scripts create the service user with adduser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${KVT_PACKAGING_DIR}/postinst ${KVT_PACKAGING_DIR}/prerm ${KVT_PACKAGING_DIR}/postrm
    ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
