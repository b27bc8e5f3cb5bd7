# What the package holds besides the programs: manual pages, the completion of
# ostrel-update-cli, a README that names only what the package holds, the copyright file
# and the Ansible example. The pages and the completion are made from the built programs'
# --help, so they follow the options the programs take.
set(OSTREL_DOC_DIR share/doc/ostrel-update)
set(OSTREL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(OSTREL_PACKAGE_FILES_DIR ${CMAKE_BINARY_DIR}/package-files)
set(OSTREL_PACKAGE_FILES)
file(MAKE_DIRECTORY ${OSTREL_PACKAGE_FILES_DIR}/completions)

# Made at build time, so that an edit of the project README reaches the package without a
# new configure.
add_custom_command(
  OUTPUT ${OSTREL_PACKAGE_FILES_DIR}/README.md
  COMMAND bash ${OSTREL_PACKAGING_DIR}/package_readme.sh ${CMAKE_SOURCE_DIR}/README.md
          ${OSTREL_PACKAGING_DIR}/README.package.md ${OSTREL_PACKAGE_FILES_DIR}/README.md
          "Settings: `update.ini`" "The headless front end" "Many networks: Ansible"
          "Where the program is more careful than the device protocol strictly asks"
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${OSTREL_PACKAGING_DIR}/README.package.md
          ${OSTREL_PACKAGING_DIR}/package_readme.sh
  VERBATIM)
list(APPEND OSTREL_PACKAGE_FILES ${OSTREL_PACKAGE_FILES_DIR}/README.md)
install(FILES ${OSTREL_PACKAGE_FILES_DIR}/README.md ${OSTREL_PACKAGING_DIR}/copyright
        DESTINATION ${OSTREL_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ansible DESTINATION ${OSTREL_DOC_DIR}/examples)

# Running a program at build time needs one built for this machine.
find_program(OSTREL_HELP2MAN help2man)
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Cross build: no manual pages or completion from the programs' --help")
elseif(NOT OSTREL_HELP2MAN)
  message(WARNING "help2man not found (scripts/setup installs it): the package gets no manual "
                  "pages for ${OSTREL_MAN_FROM_HELP}")
else()
  foreach(program ${OSTREL_MAN_FROM_HELP})
    if(TARGET ${program})
      set(page ${OSTREL_PACKAGE_FILES_DIR}/${program}.1.gz)
      set(include ${OSTREL_PACKAGING_DIR}/man/${program}.h2m)
      # A desktop program prints its --help without a display.
      add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen bash
                ${OSTREL_PACKAGING_DIR}/man_page.sh ${OSTREL_HELP2MAN} $<TARGET_FILE:${program}>
                ${PROJECT_VERSION} ${include} ${page}
        DEPENDS ${program} ${include} ${OSTREL_PACKAGING_DIR}/man_page.sh
        VERBATIM)
      list(APPEND OSTREL_PACKAGE_FILES ${page})
    endif()
  endforeach()
endif()
foreach(program ${OSTREL_MAN_WRITTEN})
  if(TARGET ${program})
    set(page ${OSTREL_PACKAGE_FILES_DIR}/${program}.1.gz)
    add_custom_command(
      OUTPUT ${page}
      COMMAND bash -c "gzip -9nc \"$0\" > \"$1\"" ${OSTREL_PACKAGING_DIR}/man/${program}.1 ${page}
      DEPENDS ${OSTREL_PACKAGING_DIR}/man/${program}.1
      VERBATIM)
    list(APPEND OSTREL_PACKAGE_FILES ${page})
  endif()
endforeach()

if(TARGET ostrel-update-cli AND NOT CMAKE_CROSSCOMPILING)
  set(completion ${OSTREL_PACKAGE_FILES_DIR}/completions/ostrel-update-cli)
  add_custom_command(
    OUTPUT ${completion}
    COMMAND bash ${OSTREL_PACKAGING_DIR}/cli_completion.sh $<TARGET_FILE:ostrel-update-cli>
            ${completion}
    DEPENDS ostrel-update-cli ${OSTREL_PACKAGING_DIR}/cli_completion.sh
    VERBATIM)
  list(APPEND OSTREL_PACKAGE_FILES ${completion})
  install(FILES ${completion} DESTINATION share/bash-completion/completions)
endif()

add_custom_target(ostrel_package_files ALL DEPENDS ${OSTREL_PACKAGE_FILES})
install(DIRECTORY ${OSTREL_PACKAGE_FILES_DIR}/ DESTINATION share/man/man1
        FILES_MATCHING PATTERN "*.1.gz" PATTERN completions EXCLUDE)
