# What an installation holds beyond the two programs, and the Debian package.
#
# The station works in the folder it is started in (kim.zult in, answers out)
# and has no settings, so the installation brings a launcher that finds the
# configured station folder, a desktop entry for it, the kiosk session files,
# the demo materials for a trial run, and the guides.
#
# Package: configure with -DCMAKE_INSTALL_PREFIX=/usr, build, then
# `cpack -G DEB` in the build folder (scripts/package-test.sh does all of it
# and tests the result).
include_guard(GLOBAL)

set(_zult_pkg ${PROJECT_SOURCE_DIR}/packaging)

# The launcher looks for the system-wide station-dir file where this
# installation puts it (/etc for a /usr prefix).
set(ZULT_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
# The scripts carry the version (--version); the build folder holds the
# copies that are tested and installed.
configure_file(${_zult_pkg}/zult-station-launch.in ${CMAKE_BINARY_DIR}/packaging/zult-station-launch @ONLY)
configure_file(${_zult_pkg}/zult-station-kiosk ${CMAKE_BINARY_DIR}/packaging/zult-station-kiosk @ONLY)
configure_file(${_zult_pkg}/zult-station-endofday ${CMAKE_BINARY_DIR}/packaging/zult-station-endofday @ONLY)
foreach(_script zult-station-launch zult-station-kiosk zult-station-endofday)
  file(CHMOD ${CMAKE_BINARY_DIR}/packaging/${_script}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/zult-station-launch ${CMAKE_BINARY_DIR}/packaging/zult-station-kiosk
                 ${CMAKE_BINARY_DIR}/packaging/zult-station-endofday
        DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian's release of the package, after the upstream version.
set(ZULT_DEB_RELEASE 1)
set(ZULT_DEB_VERSION ${PROJECT_VERSION}-${ZULT_DEB_RELEASE})

# Manual pages, English and Russian, compressed as Debian installs them
# (gzip -n: no name or time stamp, so the package is the same every build).
find_program(ZULT_GZIP gzip REQUIRED)
function(zult_gzip_configured input output)
  configure_file(${input} ${output} @ONLY)
  execute_process(COMMAND ${ZULT_GZIP} -9nf ${output} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
file(GLOB _zult_man_en RELATIVE ${_zult_pkg}/man ${_zult_pkg}/man/*.1)
foreach(_page ${_zult_man_en})
  zult_gzip_configured(${_zult_pkg}/man/${_page} ${CMAKE_BINARY_DIR}/packaging/man/man1/${_page})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/man/man1/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  zult_gzip_configured(${_zult_pkg}/man/ru/${_page} ${CMAKE_BINARY_DIR}/packaging/man/ru/man1/${_page})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/man/ru/man1/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
endforeach()

# Debian's own documents of the package: the licence terms and the changes.
zult_gzip_configured(${_zult_pkg}/debian/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
install(FILES ${_zult_pkg}/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_zult_pkg}/zult-station.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_zult_pkg}/zult-station.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_zult_pkg}/station-dir DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/zult-station)

# Kiosk: a session display managers offer, and the pieces of a console
# autologin that the guide copies into place.
install(FILES ${_zult_pkg}/kiosk/zult-station-kiosk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/wayland-sessions)
install(FILES ${_zult_pkg}/kiosk/autologin.conf ${_zult_pkg}/kiosk/profile
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zult-station/kiosk)

# The demo materials, packed by the build, for a trial run of a fresh install.
install(FILES ${CMAKE_BINARY_DIR}/demo/kim.zult DESTINATION ${CMAKE_INSTALL_DATADIR}/zult-station/demo OPTIONAL)

# The guides keep the source tree's layout under the doc folder, so every
# link of README.md and of the guides works there as it does in the sources.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB _zult_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${_zult_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")

# ---- Debian package -------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zult-station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zult-station developers <zult-station@lists.zult.invalid>")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZULT_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recording station for the oral part of a school language exam")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "One PC with a headset in an exam room: shows the task texts of the exam\nmaterials (kim.zult), times the preparation and answer periods, records\nthe spoken answers to OGG Vorbis files and plays them back.\nIncludes kimtool for materials authors, zult-answers to check and copy\nthe day's answers, and a Wayland kiosk session.")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package holds exactly the paths this build was configured for, so the
# launcher's /etc lookup and the installed files agree.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: the install prefix is ${CMAKE_INSTALL_PREFIX}; configure with -DCMAKE_INSTALL_PREFIX=/usr for a package")
endif()
set(CPACK_STRIP_FILES ON)

# Libraries (Qt Widgets/Gui/Core, PortAudio, libvorbisfile, zlib, ALSA) come
# from dpkg-shlibdeps with the versions the binaries need; the encoder the
# station starts and the fonts are run-time needs it cannot see: the
# families of the same letter widths as the fonts authors write in (Arial,
# Times New Roman, Courier New: Liberation; Helvetica, Times, Courier: the
# URW fonts, which fontconfig aliases to them; Calibri: Carlito; Cambria:
# Caladea), so that lines break where they broke for the author. The
# launcher shows its refusals in the station's own message box, so no
# dialog program is needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "vorbis-tools, fonts-liberation, fonts-urw-base35, fonts-crosextra-carlito, fonts-crosextra-caladea")
# PortAudio talks to ALSA; these route ALSA's default device to the desktop
# sound server (PipeWire or PulseAudio).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-alsa | libasound2-plugins")
# The kiosk: cage (as built by Debian) refuses to start without the Xwayland
# binary.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cage, xwayland, qt6-wayland")

file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/zult-station/station-dir\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)

include(CPack)

# ---- tests ------------------------------------------------------------------
# zult_add_test comes from tests/; what it reads from that folder's scope is
# set here again, since this file is included from the top level.
if(ZULT_BUILD_TESTS AND COMMAND zult_add_test AND EXISTS ${_zult_pkg}/tests/CMakeLists.txt)
  include(GoogleTest)
  set(ZULT_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
  add_subdirectory(${_zult_pkg}/tests ${CMAKE_BINARY_DIR}/packaging/tests)
endif()
