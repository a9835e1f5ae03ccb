# Installing, and the Debian package built from the install rules: the
# program and the simulator on the PATH, a menu entry with its icon, AppStream
# metadata, man pages and the sample settings file.
include(GNUInstallDirs)

# Installing (and CPack) takes what is built and builds nothing itself:
# otherwise every package would first check every test and benchmark target.
# scripts/package.sh builds what is installed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(OSTRELLE_APP_ID org.ostrelle.Ostrelle)
set(OSTRELLE_HOMEPAGE "https://ostrelle.example/" CACHE STRING
  "Home page named in the AppStream metadata")
set(OSTRELLE_SCREENSHOT_URL "${OSTRELLE_HOMEPAGE}screenshot-en.png" CACHE STRING
  "Screenshot named in the AppStream metadata")
set(OSTRELLE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/ostrelle)
set(packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(staged ${CMAKE_CURRENT_BINARY_DIR}/packaging)

install(TARGETS ostrelle ostrelle-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program without a window, run by ostrelle --headless in its place.
install(TARGETS ostrelle-headless RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/ostrelle)
# The compilers' notes (.comment) go, as Debian's dh_strip removes them from
# what a package installs; after the strip that CPack asks for.
if(CMAKE_OBJCOPY)
  install(CODE "
    foreach(program ${CMAKE_INSTALL_BINDIR}/ostrelle ${CMAKE_INSTALL_BINDIR}/ostrelle-sim
                    ${CMAKE_INSTALL_LIBEXECDIR}/ostrelle/ostrelle-headless)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\"
        RESULT_VARIABLE status)
      if(status)
        message(FATAL_ERROR \"objcopy --remove-section=.comment \${program} failed\")
      endif()
    endforeach()")
endif()
install(FILES ${packaging}/${OSTRELLE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${packaging}/${OSTRELLE_APP_ID}.metainfo.xml.in
  ${staged}/${OSTRELLE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${staged}/${OSTRELLE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The sample settings of an installed program: the simulator's usual link in
# the port list, logs below the folder the program starts in.
set(SIM_LINK /tmp/ostrelle-sim)
set(LOG_FOLDER ostrelle-logs)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/docs/ostrelle.sample.ini
  ${staged}/ostrelle.sample.ini @ONLY)
install(FILES ${staged}/ostrelle.sample.ini DESTINATION ${OSTRELLE_DOCDIR})

# The systemd user unit template, one logger per settings file
# (systemctl --user enable --now ostrelle@NAME).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/ostrelle@.service DESTINATION lib/systemd/user)

# Icons: the drawing, and pixel sizes rendered from it.
install(FILES ${packaging}/${OSTRELLE_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icons)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${staged}/icons/${size}x${size}/${OSTRELLE_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${packaging}/${OSTRELLE_APP_ID}.svg
      DEPENDS ${packaging}/${OSTRELLE_APP_ID}.svg VERBATIM)
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(ostrelle_icons ALL DEPENDS ${icons})
else()
  message(STATUS "rsvg-convert not found: no PNG icons (Debian: apt install librsvg2-bin)")
endif()

# Man pages, compressed as Debian installs them.
find_program(GZIP gzip)
set(manpages)
foreach(page ostrelle.1 ostrelle-sim.1)
  if(GZIP)
    add_custom_command(OUTPUT ${staged}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${packaging}/${page} ${staged}/${page}
      COMMAND ${GZIP} -9nf ${staged}/${page}
      DEPENDS ${packaging}/${page} VERBATIM)
    list(APPEND manpages ${staged}/${page}.gz)
  else()
    list(APPEND manpages ${packaging}/${page})
  endif()
endforeach()
add_custom_target(ostrelle_manpages ALL DEPENDS ${manpages})
install(FILES ${manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's documentation files: copyright, the changelog (compressed, as a
# native package has it) and a short README.Debian.
if(GZIP)
  add_custom_command(OUTPUT ${staged}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${packaging}/changelog ${staged}/changelog
    COMMAND ${GZIP} -9nf ${staged}/changelog
    DEPENDS ${packaging}/changelog VERBATIM)
  add_custom_target(ostrelle_changelog ALL DEPENDS ${staged}/changelog.gz)
  add_dependencies(ostrelle_manpages ostrelle_changelog)
  install(FILES ${staged}/changelog.gz DESTINATION ${OSTRELLE_DOCDIR})
endif()
install(FILES ${packaging}/copyright ${packaging}/README.Debian DESTINATION ${OSTRELLE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ostrelle)
set(CPACK_PACKAGE_CONTACT "Ostrelle developers <dev@ostrelle.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for the Morvane Geiger counter")
# The synopsis is the summary; this is the extended description only.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Ostrelle shows the running count, the count rate (cpm) and the dose rate
 (uSv/h) of a Morvane Geiger counter on a serial port every second, above a
 live graph, writes daily CSV logs, starts programs on a schedule, changes the
 counter's settings and downloads its stored log. The package includes
 ostrelle-sim, a simulated counter for trying it without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # ostrelle_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs and buttons in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
