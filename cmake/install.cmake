# What `cmake --install` puts on the machine, and the Debian package made of it (`cpack -G DEB`).
include(GNUInstallDirs)

set(solvenna_programs sssolven solvenna-viewer solvenna-idle solvenna-setup-home solvenna-panel)
# Every library comes from the system: no run path into the install tree.
set_target_properties(${solvenna_programs} PROPERTIES INSTALL_RPATH "")
install(TARGETS ${solvenna_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# solvenna-setup-home finds the help file here, relative to itself.
install(FILES data/SOLVENNA.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/solvenna)
install(FILES data/solvenna-setup.desktop data/solvenna-viewer.desktop data/solvenna-panel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/solvenna)

# Session autostart entries are read from $XDG_CONFIG_DIRS/autostart, which is
# /etc/xdg/autostart whatever the prefix; a user's own install can name
# ~/.config/autostart instead.
set(SOLVENNA_AUTOSTART_DIR "/etc/xdg/autostart" CACHE PATH "Where the idle runner's autostart entry is installed")
install(FILES data/solvenna-idle.desktop DESTINATION ${SOLVENNA_AUTOSTART_DIR})

set(CPACK_PACKAGE_NAME solvenna)
set(CPACK_PACKAGE_VENDOR "Solvenna")
set(CPACK_PACKAGE_CONTACT "Solvenna maintainers <maintainers@solvenna.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photographic screen saver with wipe transitions and a soundtrack")
set(CPACK_PACKAGE_DESCRIPTION
    "Solvenna shows chosen photographs full-screen, one after another, each revealed band by band\n"
    "with a wipe effect, optionally with a looping soundtrack. It comes with its setup dialog,\n"
    "the Solvenna Viewer that makes screen saver pictures from photos, an idle runner that\n"
    "starts the saver when the session has been idle, and a screen-saver panel that chooses\n"
    "the saver and its idle time with a preview.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
# The libraries from the programs themselves; beside them the image plugins that
# the viewer reads WebP and TIFF photos with, and SDL 2, which the programs load
# only when a soundtrack plays: no library pulls either in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, libsdl2-2.0-0")
# A file below /etc is the administrator's: dpkg keeps their changes on upgrade.
if(SOLVENNA_AUTOSTART_DIR MATCHES "^/etc/")
    file(WRITE "${CMAKE_BINARY_DIR}/debian/conffiles" "${SOLVENNA_AUTOSTART_DIR}/solvenna-idle.desktop\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian/conffiles")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
