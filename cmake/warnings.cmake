# The one place that decides the warning set, per compiler and configuration. Every target of the
# project compiles with ${MURMURPAD_WARNINGS}.
#
# -Werror is an option: the scripts and CI turn it on; a plain configure (a distribution, a newer
# compiler) only warns.
option(MURMURPAD_WERROR "Treat compiler warnings as errors" OFF)

set(MURMURPAD_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
if(MURMURPAD_WERROR)
  list(APPEND MURMURPAD_WARNINGS -Werror)
endif()

# g++'s flow analysis at -O2 and above reports warnings in inlined library code that are wrong, so
# optimised configurations turn exactly these off (-O0 builds keep them):
set(optimised "$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>")
list(APPEND MURMURPAD_WARNINGS
  # overlapping copies inside inlined std::string operations (GCC bug 105329)
  "$<${optimised}:-Wno-restrict>"
  # reads past an inlined std::string's bound that the length check rules out (GCC bug 106199)
  "$<${optimised}:-Wno-stringop-overread>"
  # writes of a size beyond any object in inlined std::string concatenation, which the sources of
  # a unity batch inline more deeply together (GCC bug 105651)
  "$<${optimised}:-Wno-stringop-overflow>"
  # the same concatenation's copy seen as a pointer overflow (GCC bug 105651)
  "$<${optimised}:-Wno-array-bounds>"
  # a disengaged std::optional's payload, which is never read, counted as read
  "$<${optimised}:-Wno-maybe-uninitialized>"
  # Boost.Asio's coroutine frames come from its recycling allocator, seen as a new/free mismatch
  "$<${optimised}:-Wno-mismatched-new-delete>")
unset(optimised)
