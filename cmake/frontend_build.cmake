# Builds the front end into OUT_DIR with `npm run build`, or copies an earlier build of the same
# inputs from the build cache: a fresh checkout on a machine that built the front end before
# then skips the vite build, which otherwise holds up every compile that waits for the embedded
# table.
#
#   cmake -DUI_DIR=<ui> -DNPM=<npm> -DOUT_DIR=<dir> -DWORK_DIR=<dir> -DBINDINGS=<file>
#         -DCACHE_DIR=<dir, or empty for no cache> -DINSTALL_STAMP=<file> -DSTAMP=<file>
#         -P frontend_build.cmake
#
# Only a build needs the npm packages: it installs them first (frontend_install.cmake, whose lock
# also serves the install that the front end's tests wait for), so a copy waits for no install.
#
# An entry of the cache is named after the SHA-256 of the front end's sources (every file of ui/
# but its installed packages, work folders, tests and notes: name and content), of the command
# bindings and of the Node.js version. The build itself is not reproducible (SvelteKit stamps it
# with the time), so a copy is also what keeps the embedded table, and the objects compiled from
# it, unchanged between checkouts.
foreach(var UI_DIR NPM OUT_DIR WORK_DIR BINDINGS INSTALL_STAMP STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "frontend_build.cmake needs -D${var}=...")
  endif()
endforeach()

# The cache keeps the entries used last; each is a few megabytes.
set(kept_entries 6)

function(inputs_key out)
  # The installed packages and work folders are left out before the walk: tens of thousands of
  # files.
  file(GLOB top LIST_DIRECTORIES true RELATIVE "${UI_DIR}" "${UI_DIR}/*" "${UI_DIR}/.*")
  list(FILTER top EXCLUDE REGEX "^(node_modules|\\.svelte-kit|\\.npm-install\\.lock)$")
  set(files "")
  foreach(entry IN LISTS top)
    if(IS_DIRECTORY "${UI_DIR}/${entry}")
      file(GLOB_RECURSE below LIST_DIRECTORIES false RELATIVE "${UI_DIR}" "${UI_DIR}/${entry}/*")
      list(APPEND files ${below})
    else()
      list(APPEND files "${entry}")
    endif()
  endforeach()
  list(FILTER files EXCLUDE REGEX "\\.test\\.ts$|\\.md$")
  list(SORT files)
  set(listing "")
  foreach(file IN LISTS files)
    file(SHA256 "${UI_DIR}/${file}" hash)
    string(APPEND listing "${file} ${hash}\n")
  endforeach()
  file(SHA256 "${BINDINGS}" hash)
  string(APPEND listing "bindings ${hash}\n")
  execute_process(COMMAND node --version OUTPUT_VARIABLE node_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND listing "node ${node_version}\n")
  string(SHA256 key "${listing}")
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Leaves the `kept_entries` most recently used entries (each entry's "complete" file is touched
# when it is used).
function(prune_cache)
  file(GLOB entries LIST_DIRECTORIES true "${CACHE_DIR}/*")
  set(dated "")
  foreach(entry IN LISTS entries)
    if(EXISTS "${entry}/complete")
      file(TIMESTAMP "${entry}/complete" used "%Y%m%d%H%M%S" UTC)
    else()
      set(used 0)  # an entry left half-written by a build that was stopped
    endif()
    list(APPEND dated "${used}|${entry}")
  endforeach()
  list(SORT dated ORDER DESCENDING)
  list(LENGTH dated count)
  if(count LESS_EQUAL kept_entries)
    return()
  endif()
  list(SUBLIST dated ${kept_entries} -1 stale)
  foreach(item IN LISTS stale)
    string(REGEX REPLACE "^[0-9]+\\|" "" entry "${item}")
    file(REMOVE_RECURSE "${entry}")
  endforeach()
endfunction()

function(copy_tree from to)
  file(REMOVE_RECURSE "${to}")
  file(MAKE_DIRECTORY "${to}")
  file(GLOB children LIST_DIRECTORIES true "${from}/*")
  list(FILTER children EXCLUDE REGEX "/complete$")
  if(children)
    file(COPY ${children} DESTINATION "${to}")
  endif()
endfunction()

if(NOT CACHE_DIR STREQUAL "")
  inputs_key(key)
  set(entry "${CACHE_DIR}/${key}")
  if(EXISTS "${entry}/complete")
    copy_tree("${entry}" "${OUT_DIR}")
    file(TOUCH "${entry}/complete")
    file(TOUCH "${STAMP}")
    message(STATUS "Front end: copied from the build cache (${entry})")
    return()
  endif()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${UI_DIR} -DNPM=${NPM} -DSTAMP=${INSTALL_STAMP}
          -P ${CMAKE_CURRENT_LIST_DIR}/frontend_install.cmake
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env MURMURPAD_UI_OUT_DIR=${OUT_DIR} MURMURPAD_UI_WORK_DIR=${WORK_DIR}
          MURMURPAD_UI_BINDINGS=${BINDINGS} ${NPM} run --silent build
  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE npm_result)
if(NOT npm_result EQUAL 0)
  message(FATAL_ERROR "The front end's build (npm run build) failed")
endif()

if(NOT CACHE_DIR STREQUAL "")
  # Written beside the entry and renamed into place, so that a build reading the cache at the
  # same time never sees half of it.
  string(RANDOM LENGTH 12 suffix)
  set(partial "${CACHE_DIR}/${key}.partial-${suffix}")
  copy_tree("${OUT_DIR}" "${partial}")
  file(TOUCH "${partial}/complete")
  file(RENAME "${partial}" "${entry}" RESULT rename_result)
  if(NOT rename_result EQUAL 0)
    file(REMOVE_RECURSE "${partial}")  # another build stored the same entry first
  endif()
  prune_cache()
endif()
file(TOUCH "${STAMP}")
