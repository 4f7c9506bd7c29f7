# Helpers that give every module and test executable the same shape.

include(${CMAKE_CURRENT_LIST_DIR}/warnings.cmake)

# mp_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Defines the static library mp_<name>; headers are included as "<name>/file.hpp" from src/.
function(mp_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(mp_${name} STATIC ${ARG_SOURCES})
  target_include_directories(mp_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(mp_${name} PRIVATE ${MURMURPAD_WARNINGS})
  target_link_libraries(mp_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  mp_fast_compile(mp_${name} lib)
endfunction()

# mp_test(<executable> LABEL unit|integration|desktop SOURCES ... [DEPS ...] [TIMEOUT seconds]
#         [PROCESS test|suite])
# Builds one GoogleTest executable and registers its tests with CTest under the label. The target
# "unit_tests" builds every executable of the unit label.
# PROCESS says what shares a process: each test has its own (test, the default), or the tests of
# one suite run in one process (suite), for executables whose tests leave nothing behind in the
# process that another could see; desktop tests of such an executable share one desktop
# (shared_desktop, tests/support/desktop_session.hpp). TIMEOUT is the limit of one test (120 s by
# default).
function(mp_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;PROCESS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "mp_test(${name}) needs a LABEL")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_PROCESS)
    set(ARG_PROCESS test)
  endif()
  if(NOT ARG_PROCESS MATCHES "^(test|suite)$")
    message(FATAL_ERROR "mp_test(${name}): PROCESS is test or suite, not ${ARG_PROCESS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MURMURPAD_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} mp_test_support GTest::gmock mp_test_main)
  mp_fast_compile(${name} test)
  if(ARG_LABEL STREQUAL "unit")
    add_dependencies(unit_tests ${name})
  endif()
  # A desktop test runs its own X server, bus (with the desktop portal and its back ends, as a
  # GNOME or KDE session has them) and application (with a web view), and uses about three cores
  # while it starts; counting it as three keeps a parallel run from starting more of them at once
  # than the machine can serve in their time limits.
  set(processors 1)
  if(ARG_LABEL STREQUAL "desktop")
    set(processors 3)
  endif()
  # The tests are listed right after linking, in parallel with the rest of the build (listing them
  # when the test run starts runs every executable one after the other first).
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${name}> -DPREFIX=${name}.
            -DPROCESS=${ARG_PROCESS} -DLABEL=${ARG_LABEL} -DTIMEOUT=${ARG_TIMEOUT}
            -DPROCESSORS=${processors}
            -DENVIRONMENT=MURMURPAD_SOURCE_DIR=${CMAKE_SOURCE_DIR}$<SEMICOLON>XDG_DATA_DIRS=${MURMURPAD_TEST_DATA_DIRS}
            -DOUT=${tests_file} -P ${CMAKE_SOURCE_DIR}/cmake/gtest_groups.cmake
    BYPRODUCTS ${tests_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${tests_file}]==])\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
