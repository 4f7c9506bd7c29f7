# Registers the tests of one GoogleTest executable with CTest, run right after the executable is
# linked (mp_test in modules.cmake):
#
#   cmake -DEXECUTABLE=<file> -DPREFIX=<name.> -DPROCESS=test|suite -DLABEL=<label>
#         -DTIMEOUT=<seconds per test> -DPROCESSORS=<n> -DENVIRONMENT=<VAR=value;...>
#         -DOUT=<ctest file> -P gtest_groups.cmake
#
# PROCESS=test gives every test a process of its own (a CTest test named <prefix><Suite>.<Test>);
# PROCESS=suite runs the tests of each suite in one process (a CTest test named <prefix><Suite>,
# allowed TIMEOUT seconds for each of its tests, up to the suite limit below). Either way every
# test of the executable runs, and a failing one is named in the output.
cmake_policy(VERSION 3.25)
foreach(var EXECUTABLE PREFIX PROCESS LABEL TIMEOUT PROCESSORS OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gtest_groups.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${status}):\n${listing}${errors}")
endif()

# The listing: "Suite." lines, each followed by "  Test" lines; parameterised and typed tests add
# "  # GetParam() = ..." comments.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^ +(.+)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    list(APPEND "tests_of_${suite}" "${name}")
    if(NOT suite IN_LIST suites)
      list(APPEND suites "${suite}")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The order of a run without the times of an earlier one (a fresh build folder): the desktop tests
# first, so that the last minutes are not one desktop test after another, then the rest, the
# largest suites first. A desktop test counts as two processors: once tests of one processor run
# beside it, CTest starts another only when two are free at once, which does not happen while
# tests of one remain, so every desktop test comes before all others.
set(weight 1)
if(LABEL STREQUAL "desktop")
  set(weight 1000)
endif()

# The most a suite's process may take, unless one test alone may take longer. The limits of its
# tests added up reach an hour and more for the largest suites, which would let one hung test hold
# a run for most of its time; the slowest suite takes about four minutes.
set(suite_limit 1200)

set(script "")
macro(add_one name filter count)
  math(EXPR timeout "${TIMEOUT} * ${count}")
  if(timeout GREATER suite_limit)
    set(timeout ${suite_limit})
    if(TIMEOUT GREATER suite_limit)
      set(timeout ${TIMEOUT})
    endif()
  endif()
  math(EXPR cost "${weight} * ${count}")
  string(APPEND script
    "add_test([==[${PREFIX}${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${PREFIX}${name}]==] PROPERTIES LABELS ${LABEL} "
    "TIMEOUT ${timeout} PROCESSORS ${PROCESSORS} COST ${cost}"
    " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] ${count} test]==]")
  if(ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

foreach(suite IN LISTS suites)
  list(LENGTH "tests_of_${suite}" count)
  if(PROCESS STREQUAL "suite")
    add_one("${suite}" "${suite}.*" ${count})
  else()
    foreach(test IN LISTS "tests_of_${suite}")
      add_one("${suite}.${test}" "${suite}.${test}" 1)
    endforeach()
  endif()
endforeach()

file(WRITE "${OUT}" "${script}")
