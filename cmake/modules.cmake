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
endfunction()

# mp_test(<executable> LABEL unit|integration|desktop SOURCES ... [DEPS ...] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its tests with CTest under the label.
# The target "unit_tests" builds every executable of the unit label.
# Every test runs in its own process, so environment changes never leak between tests.
function(mp_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "mp_test(${name}) needs a LABEL")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MURMURPAD_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} mp_test_support GTest::gmock GTest::gtest_main)
  if(ARG_LABEL STREQUAL "unit")
    add_dependencies(unit_tests ${name})
  endif()
  # A desktop test runs its own X server, bus and application (with a web view) and uses about
  # two cores while it starts; counting it as two keeps a parallel run from starting more of them
  # at once than the machine can serve in their time limits.
  set(processors 1)
  if(ARG_LABEL STREQUAL "desktop")
    set(processors 2)
  endif()
  # Test discovery flattens PROPERTIES into one list, so only a single ENVIRONMENT entry survives;
  # tests that need more set their variables themselves (support/temp_home.hpp: ScopedEnv).
  # The tests are listed right after linking, in parallel with the rest of the build (listing them
  # when the test run starts runs every executable one after the other first). Listing the tests
  # of a sanitizer build takes seconds on a loaded machine: allow a minute.
  gtest_discover_tests(${name}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}."
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${processors}
               ENVIRONMENT "MURMURPAD_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
