# Compile time: unity builds and precompiled headers. Under the sanitizers at -O0 a source of this
# project spent about half of its time parsing the same third-party headers (Boost.Asio, nlohmann
# json, fmt, the standard library; GoogleTest in tests) and most of the rest generating code for
# the same template instances again. Batches of sources compiled as one unit share both; the
# headers are parsed once per build.
#
# By default all sources of a target form one unit: code generation of the shared instances is
# what is left, and a larger unit shares more of it. A cold build of everything under the
# sanitizers took 4,030 s of processor time against 5,080 s in units of eight sources; the
# release build of the application, the headless driver and the unit tests 1,950 s. The largest
# unit (the page tests) takes under a minute and a half, close to the longest single source.
#
# Both are options (ON by default). A source that cannot share a unit with its neighbours says so
# with SKIP_UNITY_BUILD_INCLUSION where its target is defined.
option(MURMURPAD_UNITY_BUILD "Compile the sources of each library and executable in batches" ON)
option(MURMURPAD_PCH "Precompile the large third-party headers once for every target" ON)

if(MURMURPAD_UNITY_BUILD)
  set(MURMURPAD_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per unit (0: all sources of a target in one)")
  # A unit includes its sources, so g++ counts every one of them as a header, and a class of a
  # source's own anonymous namespace used by another of its classes is then reported as a type of
  # a header with internal linkage.
  list(APPEND MURMURPAD_WARNINGS -Wno-subobject-linkage)
endif()

set(MURMURPAD_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <deque>
  <expected> <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/steady_timer.hpp> <fmt/format.h> <nlohmann/json.hpp>)
set(MURMURPAD_TEST_PCH_HEADERS ${MURMURPAD_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)

# An optimised build compiles the test code itself at -O1 (CMakeLists.txt): the libraries under
# test keep the build's level, at which only optimisation breaks them, while the test code took
# two fifths longer at the release build's -O2 than at -O1.
set(MURMURPAD_TEST_OPTIMIZATION "")
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(MURMURPAD_TEST_OPTIMIZATION -O1)
endif()

if(MURMURPAD_PCH)
  # One precompiled header serves a target only when the target is compiled with the same options
  # and the same macros that the headers test, so those are the same everywhere: the ones the
  # thread, fmt, spdlog and GoogleTest packages would add to the targets that use them.
  add_compile_options(-pthread)
  add_compile_definitions(FMT_SHARED SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL SPDLOG_SHARED_LIB
                          GTEST_HAS_PTHREAD=1)
  if(CCACHE_PROGRAM)
    # The compiler cache hashes the precompiled header that a source uses only when the
    # preprocessed text names it.
    add_compile_options(-fpch-preprocess)
  endif()

  # The carriers: one precompiled header for the libraries and programs, one for the tests.
  file(WRITE ${CMAKE_BINARY_DIR}/pch_carrier.cpp "// Compiles the precompiled header only.\n")
  set(kinds lib)
  if(MURMURPAD_TESTS)
    list(APPEND kinds test)
  endif()
  foreach(kind IN LISTS kinds)
    add_library(mp_pch_${kind} OBJECT ${CMAKE_BINARY_DIR}/pch_carrier.cpp)
    # The warning options are among those that decide (-Wpedantic defines macros of its own).
    target_compile_options(mp_pch_${kind} PRIVATE ${MURMURPAD_WARNINGS})
    target_link_libraries(mp_pch_${kind} PRIVATE Boost::headers fmt::fmt nlohmann_json::nlohmann_json)
    if(kind STREQUAL "test")
      target_link_libraries(mp_pch_${kind} PRIVATE GTest::gmock GTest::gtest)
      target_compile_options(mp_pch_${kind} PRIVATE ${MURMURPAD_TEST_OPTIMIZATION})
      target_precompile_headers(mp_pch_${kind} PRIVATE ${MURMURPAD_TEST_PCH_HEADERS})
    else()
      target_precompile_headers(mp_pch_${kind} PRIVATE ${MURMURPAD_PCH_HEADERS})
    endif()
  endforeach()
endif()

# mp_unity(<target>): the target's sources compile in units of their own. A unit names each
# source by its path in the source tree ("src/log/log.cpp", found through -iquote), not by the
# checkout's absolute path as CMake's own unity build does, so its text is the same in every
# checkout and the compiler cache finds its result from the text and the headers alone, without
# preprocessing it first (in a fresh checkout that took most of a build whose every unit was in
# the cache). Sources marked SKIP_UNITY_BUILD_INCLUSION, generated ones, those with options of
# their own and those that include Xlib compile on their own: Xlib's macros (None, Status, Bool,
# Success, ...) would replace names in the sources after them in a unit.
function(mp_unity target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(members "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    # A source of its own options, macros or include folders, too, as in CMake's unity build.
    set(own "")
    foreach(property SKIP_UNITY_BUILD_INCLUSION GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
                     COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${path}" ${property})
      if(value)
        set(own ${property})
      endif()
    endforeach()
    if(own OR relative MATCHES "^\\.\\./" OR NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" xlib REGEX "#include [<\"](X11/|gdk/gdkx\\.h|platform/linux/x11/x11_text_keymap\\.hpp)")
    if(NOT xlib)
      list(APPEND members "${relative}")
    endif()
  endforeach()
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  set(batch ${MURMURPAD_UNITY_BATCH_SIZE})
  if(batch LESS_EQUAL 0)
    set(batch ${count})
  endif()
  set(units "")
  set(text "")
  set(in_unit 0)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET members ${index} relative)
    string(APPEND text "#include \"${relative}\"\n")
    set_source_files_properties("${CMAKE_SOURCE_DIR}/${relative}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR in_unit "${in_unit} + 1")
    if(in_unit EQUAL batch OR index EQUAL last)
      list(LENGTH units number)
      set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_${number}.cpp")
      # Rewritten only when its text changes, so an unchanged unit is not compiled again.
      file(CONFIGURE OUTPUT "${unit}" CONTENT "// The sources of ${target}, compiled as one unit.\n${text}" @ONLY)
      list(APPEND units "${unit}")
      set(text "")
      set(in_unit 0)
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${units})
  set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS "-iquote;${CMAKE_SOURCE_DIR}")
endfunction()

# mp_fast_compile(<target> lib|test): the target uses the precompiled header of its kind, and its
# Xlib sources stay out of the units.
function(mp_fast_compile target kind)
  if(MURMURPAD_PCH)
    target_precompile_headers(${target} REUSE_FROM mp_pch_${kind})
  endif()
  if(MURMURPAD_UNITY_BUILD)
    # At the end of the directory, when every source of the target is known.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL mp_unity [[${target}]])")
  endif()
endfunction()
