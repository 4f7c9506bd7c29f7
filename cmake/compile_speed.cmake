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
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${MURMURPAD_UNITY_BATCH_SIZE})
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
      target_precompile_headers(mp_pch_${kind} PRIVATE ${MURMURPAD_TEST_PCH_HEADERS})
    else()
      target_precompile_headers(mp_pch_${kind} PRIVATE ${MURMURPAD_PCH_HEADERS})
    endif()
  endforeach()
endif()

# mp_unity_exclusions(<target>): sources that include Xlib compile on their own: its macros (None,
# Status, Bool, Success, ...) would replace names in the sources after them in a unit.
function(mp_unity_exclusions target)
  if(NOT MURMURPAD_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" xlib REGEX "#include [<\"](X11/|gdk/gdkx\\.h|platform/linux/x11/x11_text_keymap\\.hpp)")
    if(xlib)
      set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# mp_fast_compile(<target> lib|test): the target uses the precompiled header of its kind, and its
# Xlib sources stay out of the units.
function(mp_fast_compile target kind)
  if(MURMURPAD_PCH)
    target_precompile_headers(${target} REUSE_FROM mp_pch_${kind})
  endif()
  mp_unity_exclusions(${target})
endfunction()
