# The Windows build's tests: the unit test files that need neither Qt nor a POSIX facility of
# their own (pipes, fork, mmap, memory streams, file modes, symbolic links, open-file limits,
# raw sockets), one device's run against the simulator in-process on loopback, and the
# Windows implementations' own tests, linked into one program: each static MinGW link and
# each start under Wine costs seconds. The engine's end-to-end suites (tests/e2e) are not
# here yet: under Wine they meet symbolic links it cannot make, and the simulator's restart
# in-process ends in a fault in the loop's teardown that the programs' own runs do not show.
set(windows_test_sources
  controller/step_table_test.cpp
  fleet/cidr_test.cpp
  fleet/device_list_test.cpp
  fleet/device_run_test.cpp
  fleet/firmware_library_test.cpp
  fleet/versions_and_ranges_test.cpp
  image/device_models_test.cpp
  image/firmware_part_test.cpp
  image/piece_layout_test.cpp
  image/sha256_test.cpp
  link/device_address_test.cpp
  link/frame_splitter_test.cpp
  link/slip_test.cpp
  protocol/commands_test.cpp
  protocol/link_frame_test.cpp
  protocol/outgoing_request_test.cpp
  protocol/reply_interpreter_test.cpp
  protocol/transfer_plan_test.cpp
  records/run_report_test.cpp
  sim/chaos_faults_test.cpp
  sim/frame_delay_test.cpp
  sim/image_maker_test.cpp
  sim/request_frame_reader_test.cpp
  sim/sim_options_test.cpp
  status/status_table_test.cpp
  cli/inspect_test.cpp
  cli/line_splitter_test.cpp
  cli/options_test.cpp
  cli/run_record_test.cpp
  cli/run_result_test.cpp
  windows/platform_test.cpp)
list(TRANSFORM windows_test_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_executable(windows_unit_tests ${windows_test_sources})
target_include_directories(windows_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(windows_unit_tests PRIVATE ostrel_cli_core ostrel_sim_core ostrel_controller
                      ostrel_status ostrel_dialog_rules GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_options(windows_unit_tests PRIVATE ${OSTREL_TEST_OPTIMIZE})
# GoogleTest's headers are most of what a small test unit parses; one precompiled copy.
if(OSTREL_PCH)
  target_precompile_headers(windows_unit_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()
# Under Wine, in a prefix of the build's own, with no display: the programs are console ones.
add_test(NAME windows_unit_tests COMMAND windows_unit_tests)
set_tests_properties(windows_unit_tests PROPERTIES LABELS unit
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;DISPLAY=")
