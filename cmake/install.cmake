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
install(FILES README.md data/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/solvenna)
# The package's changelog, compressed as Debian keeps it.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog VERBATIM)
add_custom_target(solvenna_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/solvenna)

# The manual pages, compressed as Debian keeps them (-n: the same bytes on every build).
set(solvenna_man_pages)
foreach(program IN LISTS solvenna_programs)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/man/${program}.1 > ${page}
                       DEPENDS ${CMAKE_SOURCE_DIR}/data/man/${program}.1 VERBATIM)
    list(APPEND solvenna_man_pages ${page})
endforeach()
add_custom_target(solvenna_man ALL DEPENDS ${solvenna_man_pages})
install(FILES ${solvenna_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The five soundtracks of the CD, made with sox; a new home's drive D links to the installed folder.
find_program(SOLVENNA_SOX sox REQUIRED)
set(solvenna_tracks)
foreach(n RANGE 1 5)
    list(APPEND solvenna_tracks ${CMAKE_BINARY_DIR}/cd/Sound/Track${n}.wav)
endforeach()
add_custom_command(OUTPUT ${solvenna_tracks}
                   COMMAND bash ${CMAKE_SOURCE_DIR}/tools/soundtracks.sh ${CMAKE_BINARY_DIR}/cd/Sound
                   DEPENDS ${CMAKE_SOURCE_DIR}/tools/soundtracks.sh VERBATIM)
add_custom_target(solvenna_soundtracks ALL DEPENDS ${solvenna_tracks})
install(FILES ${solvenna_tracks} DESTINATION ${CMAKE_INSTALL_DATADIR}/solvenna/cd/Sound)

# Session autostart entries are read from $XDG_CONFIG_DIRS/autostart, which is
# /etc/xdg/autostart whatever the prefix; a user's own install can name
# ~/.config/autostart instead.
set(SOLVENNA_AUTOSTART_DIR "/etc/xdg/autostart" CACHE PATH "Where the idle runner's autostart entry is installed")
install(FILES data/solvenna-idle.desktop DESTINATION ${SOLVENNA_AUTOSTART_DIR})

set(CPACK_PACKAGE_NAME solvenna)
set(CPACK_PACKAGE_VENDOR "Solvenna")
set(CPACK_PACKAGE_CONTACT "Solvenna maintainers <maintainers@solvenna.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photographic screen saver with wipe transitions and a soundtrack")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Solvenna shows chosen photographs full-screen, one after another, each\n"
    "revealed band by band with a wipe effect, optionally with a looping\n"
    "soundtrack. It comes with its setup dialog, the Solvenna Viewer that makes\n"
    "screen saver pictures from photos, an idle runner that starts the saver\n"
    "when the session has been idle, and a screen-saver panel that chooses the\n"
    "saver, its idle time and the show's options, with a preview.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# A build with debug information keeps it in a package of its own (solvenna-dbgsym, a .ddeb):
# cpack then moves it there itself, and strips the programs as it does.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
    set(CPACK_STRIP_FILES ON)
endif()
# The installed programs without the section that only names the compiler, as Debian's own stripping leaves them.
foreach(program IN LISTS solvenna_programs)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
# The libraries from the programs themselves; beside them the image plugins that
# the viewer reads WebP and TIFF photos with, and SDL 2, which the programs load
# only when a soundtrack plays: no library pulls either in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, libsdl2-2.0-0")
# Qt's Wayland platform: without it the programs run on a Wayland session
# only through Xwayland, where the compositor offers it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# A file below /etc is the administrator's: dpkg keeps their changes on upgrade.
if(SOLVENNA_AUTOSTART_DIR MATCHES "^/etc/")
    file(WRITE "${CMAKE_BINARY_DIR}/debian/conffiles" "${SOLVENNA_AUTOSTART_DIR}/solvenna-idle.desktop\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian/conffiles")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
