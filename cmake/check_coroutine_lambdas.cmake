# Checks that no file under src/ writes a capturing lambda inside a co_await expression, as in
#   co_await run(std::move(request), [scope] { return cancelled(scope); });
# g++ 12 builds the coroutine frame of such a call wrongly: in optimised builds the lambda's
# captures are destroyed twice (a double free of a captured string). Name the lambda in a
# statement of its own before the co_await. Run as a script:
#   cmake -DSOURCE_DIR=<repo>/src -P check_coroutine_lambdas.cmake
cmake_policy(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_coroutine_lambdas.cmake needs -DSOURCE_DIR=...")
endif()

# From a co_await to a non-empty capture list and the lambda's body, within one statement.
set(blank "[ \t\r\n]*")
set(pattern "co_await[^A-Za-z0-9_][^;{}]*\\[${blank}[^] \t\r\n][^]]*]${blank}")
string(APPEND pattern "(\\([^)]*\\)${blank})?(mutable${blank})?(->[^{]*)?{")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp)
list(SORT files)
set(violations 0)
foreach(file IN LISTS files)
  file(READ ${SOURCE_DIR}/${file} text)
  # Comments may speak of the pattern; taking them out keeps every line where it was.
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "/\\*[^*]*\\*/" "" text "${text}")
  set(line 1)
  while(TRUE)
    string(REGEX MATCH "${pattern}" found "${text}")
    if(found STREQUAL "")
      break()
    endif()
    string(FIND "${text}" "${found}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines count)
    math(EXPR line "${line} + ${count}")
    message(SEND_ERROR "src/${file}:${line}: a capturing lambda written inside a co_await: "
                       "name it in a statement before the co_await")
    math(EXPR violations "${violations} + 1")
    # Goes on after this co_await, counting the lines it spans.
    string(LENGTH "${found}" length)
    math(EXPR rest "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} ${length} skipped)
    string(REGEX MATCHALL "\n" newlines "${skipped}")
    list(LENGTH newlines count)
    math(EXPR line "${line} + ${count}")
    string(SUBSTRING "${text}" ${rest} -1 text)
  endwhile()
endforeach()

list(LENGTH files checked)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} capturing lambda(s) inside a co_await")
endif()
message(STATUS "No capturing lambda inside a co_await in ${checked} files")
