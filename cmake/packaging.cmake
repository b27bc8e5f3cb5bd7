# The Debian package: the four programs, the desktop entries, the icons and the README.
# cpack --config <build>/CPackConfig.cmake makes ostrel-update_<version>_<arch>.deb.

# Manual pages: help2man makes one from the --help of each program that has one; the dialog,
# which takes no options, has a written page in packaging/man/.
set(OSTREL_MAN_FROM_HELP ostrel-update-cli ostrel-devsim ostrel-fleet)
set(OSTREL_MAN_WRITTEN ostrel-update)
include(${CMAKE_CURRENT_LIST_DIR}/package_files.cmake)

find_program(OSTREL_DPKG dpkg)
if(OSTREL_DPKG)
  execute_process(COMMAND ${OSTREL_DPKG} --print-architecture
                  OUTPUT_VARIABLE OSTREL_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT OSTREL_DEB_ARCH)
  set(OSTREL_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-update)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ostrel Audio Systems")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update program for Ostrel networked audio I/O devices")
set(CPACK_PACKAGE_DESCRIPTION
    "An operator's dialog (ostrel-update) and a headless front end (ostrel-update-cli)
that write new boot or program firmware into an Ostrel device over TCP, a fleet
window (ostrel-fleet) that finds, chooses and updates many devices at once and
keeps a record of every run, and a device simulator (ostrel-devsim) to try them
without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${OSTREL_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${OSTREL_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ostrel Audio Systems <support@ostrel-audio.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the programs link (the Qt 6 runtime among them) come from
# dpkg-shlibdeps; the font and Qt's display plugins are loaded at run time, so no linker
# sees them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-qpa-plugins")
# The completion of ostrel-update-cli is only read where bash's completion framework is
# installed, which a minimal Debian leaves out.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")

include(CPack)
