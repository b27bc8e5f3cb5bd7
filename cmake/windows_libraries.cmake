# The libraries of a Windows build made on Debian. The header-only ones come from Debian's
# own packages in /usr/include, which cannot go on MinGW's include path as a whole: glibc's
# headers there would shadow MinGW's. Only their folders are linked into the build tree.
set(OSTREL_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${OSTREL_WINDOWS_HEADERS})
foreach(entry asio asio.hpp CLI nlohmann)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${OSTREL_WINDOWS_HEADERS}/${entry} SYMBOLIC)
endforeach()

add_library(ostrel_windows_headers INTERFACE)
target_include_directories(ostrel_windows_headers SYSTEM INTERFACE ${OSTREL_WINDOWS_HEADERS})
add_library(CLI11::CLI11 ALIAS ostrel_windows_headers)
add_library(nlohmann_json::nlohmann_json ALIAS ostrel_windows_headers)
link_libraries(ostrel_windows_headers)

# GoogleTest from Debian's source package, built with this toolchain.
if(OSTREL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
