# Checks that no file under src/ includes a header of a library that comes after its own in the
# module order. Run as a script:
#   cmake -DMANIFEST=<build>/layering_manifest.txt -DSOURCE_DIR=<repo>/src -P check_layering.cmake
#
# The manifest has a line "<rank> <library> <path under src/>" for each compiled source. A header
# belongs to the library that compiles the .cpp of the same name; a header without one belongs to
# the lowest library compiling sources in its folder.
#
# The toolkit's code (GTK, WebKitGTK, AppIndicator, libnotify) lives in the libraries named
# mp_<module>_desktop: a file of any other library includes neither their headers nor the
# toolkit's, whatever the order says. A source that no library compiles (the application's
# main()) belongs to its executable, which comes after every library.
if(NOT MANIFEST OR NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layering.cmake needs -DMANIFEST=... and -DSOURCE_DIR=...")
endif()

file(STRINGS ${MANIFEST} entries)
foreach(entry IN LISTS entries)
  string(REPLACE " " ";" fields "${entry}")
  list(GET fields 0 rank)
  list(GET fields 1 library)
  list(GET fields 2 path)
  set("rank_of_${path}" ${rank})
  set("library_of_${path}" ${library})
  cmake_path(GET path PARENT_PATH folder)
  if(NOT DEFINED "folder_rank_${folder}" OR rank LESS "${folder_rank_${folder}}")
    set("folder_rank_${folder}" ${rank})
    set("folder_library_${folder}" ${library})
  endif()
endforeach()

# Sets <prefix>_rank and <prefix>_library for a path under src/, or leaves them unset.
macro(resolve path prefix)
  unset(${prefix}_rank)
  unset(${prefix}_library)
  set(_path "${path}")
  if(_path MATCHES "\\.hpp$")
    string(REGEX REPLACE "\\.hpp$" ".cpp" _source "${_path}")
    if(DEFINED "rank_of_${_source}")
      set(_path "${_source}")
    endif()
  endif()
  if(DEFINED "rank_of_${_path}")
    set(${prefix}_rank "${rank_of_${_path}}")
    set(${prefix}_library "${library_of_${_path}}")
  else()
    cmake_path(GET _path PARENT_PATH _folder)
    if(DEFINED "folder_rank_${_folder}")
      set(${prefix}_rank "${folder_rank_${_folder}}")
      set(${prefix}_library "${folder_library_${_folder}}")
    endif()
  endif()
endmacro()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp)
list(SORT files)
set(toolkit_headers
    "^[ \t]*#[ \t]*include[ \t]*<(gtk|gdk|webkit2|libnotify|libayatana-appindicator)/")
set(violations 0)
foreach(file IN LISTS files)
  resolve("${file}" own)
  set(plain TRUE)
  if(file MATCHES "\\.cpp$" AND NOT DEFINED "rank_of_${file}" AND DEFINED own_rank)
    set(own_rank 1000000)
    set(own_library "its executable")
    set(plain FALSE)
  elseif(own_library MATCHES "_desktop$")
    set(plain FALSE)
  endif()
  if(NOT DEFINED own_rank)
    message(SEND_ERROR "src/${file} belongs to no library of the module order")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  if(plain)
    file(STRINGS ${SOURCE_DIR}/${file} toolkit_includes REGEX "${toolkit_headers}")
    foreach(line IN LISTS toolkit_includes)
      string(STRIP "${line}" line)
      message(SEND_ERROR "src/${file} (${own_library}) includes the toolkit's ${line}: "
                         "toolkit code belongs in a _desktop library")
      math(EXPR violations "${violations} + 1")
    endforeach()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT EXISTS ${SOURCE_DIR}/${header})
      continue()  # generated, or a third-party header
    endif()
    resolve("${header}" included)
    if(DEFINED included_rank AND included_rank GREATER own_rank)
      message(SEND_ERROR "src/${file} (${own_library}) includes ${header} of ${included_library}, "
                         "which comes after it in the module order")
      math(EXPR violations "${violations} + 1")
    elseif(plain AND included_library MATCHES "_desktop$")
      message(SEND_ERROR "src/${file} (${own_library}) includes ${header} of ${included_library}, "
                         "a library of toolkit code")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the module order")
endif()
message(STATUS "Module order holds for ${checked} files")
