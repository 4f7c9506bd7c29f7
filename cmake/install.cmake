# What `cmake --install` lays out, and the Debian package made of it (scripts/package):
#   bin/murmurpad
#   share/murmurpad/sounds/            the cue sounds, found from the executable (os/install_layout)
#   share/applications/com.murmurpad.app.desktop
#   share/icons/hicolor/<size>/apps/com.murmurpad.app.{png,svg}
#   share/metainfo/com.murmurpad.app.metainfo.xml
#   share/doc/murmurpad/               copyright and changelog, as a Debian package has them
#   share/man/man1/murmurpad.1.gz
include(GNUInstallDirs)
# Installing builds only what it installs (scripts/package builds those targets first), not every
# test of a build that has them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(murmurpad_id com.murmurpad.app)
set(murmurpad_resources ${CMAKE_SOURCE_DIR}/resources)

install(TARGETS murmurpad RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${murmurpad_resources}/sounds/hero.wav ${murmurpad_resources}/sounds/tink.wav
        DESTINATION ${CMAKE_INSTALL_DATADIR}/murmurpad/sounds)
install(FILES ${murmurpad_resources}/desktop/${murmurpad_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${murmurpad_resources}/desktop/${murmurpad_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${murmurpad_resources}/icons/${murmurpad_id}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The bitmap icons at the sizes desktops ask for, drawn from the one SVG.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_outputs)
  foreach(size 16 22 24 32 48 64 128 256 512)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${murmurpad_id}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${murmurpad_resources}/icons/${murmurpad_id}.svg
      DEPENDS ${murmurpad_resources}/icons/${murmurpad_id}.svg VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(murmurpad_icons ALL DEPENDS ${icon_outputs})
else()
  message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

# The package's documents: the licence statement, the manual page and a changelog, the last two
# compressed as Debian wants them.
set(docs)
foreach(doc changelog murmurpad.1)
  set(compressed ${CMAKE_BINARY_DIR}/doc/${doc}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${murmurpad_resources}/desktop/${doc} ${compressed}
    DEPENDS ${murmurpad_resources}/desktop/${doc} VERBATIM)
  list(APPEND docs ${compressed})
endforeach()
add_custom_target(murmurpad_docs ALL DEPENDS ${docs})
install(FILES ${murmurpad_resources}/desktop/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/doc/murmurpad.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package (cpack -G DEB, run by scripts/package). Its dependencies come from the
# libraries the binary links (dpkg-shlibdeps) and the programs it runs.
string(REPLACE "-" "~" murmurpad_deb_version "${MURMURPAD_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murmurpad)
set(CPACK_PACKAGE_VERSION ${murmurpad_deb_version})
set(CPACK_PACKAGE_VENDOR "The Murmurpad developers")
set(CPACK_PACKAGE_CONTACT "Murmurpad developers <support@murmurpad.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice dictation into any application")
set(CPACK_PACKAGE_DESCRIPTION
    "Murmurpad turns speech into text where you work: hold a shortcut, speak and\n"
    "let go. A cloud speech service transcribes the recording, the text is cleaned\n"
    "up, optionally polished by a chat model, and typed or pasted into the focused\n"
    "application. A tray icon, a floating bubble and a main window hold the\n"
    "settings, the history, voice notes and statistics.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://murmurpad.app)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, pulseaudio-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, sound-theme-freedesktop, at-spi2-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
