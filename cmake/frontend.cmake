# The web front end in ui/, built by npm into this build directory and embedded as a C++ table.
#
# mp_frontend_assets(<output .cpp>) adds the commands that
#   1. install the npm packages, for the front end's own tests and before a build of it, when
#      ui/package-lock.json changed since the last install in this checkout, or node_modules is
#      gone (frontend_install.cmake),
#   2. generate the pages' command bindings from the command table (tools/command_bindings) into
#      <build>/ui-bindings, handed to the front end's build and tests as MURMURPAD_UI_BINDINGS,
#   3. build the front end into <build>/ui (the source tree stays clean, since several build
#      directories share it; SvelteKit's generated files go to a folder of this build directory's
#      own under ui/.svelte-kit/), or copy the build of the same sources from the build cache
#      (frontend_build.cmake),
#   4. run tools/asset_table over the result to write <output .cpp>.
# A failing npm step fails the build.
# Earlier builds of the front end, by their sources; empty for none.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_ui_cache "$ENV{XDG_CACHE_HOME}/murmurpad-build/ui")
elseif(DEFINED ENV{HOME})
  set(default_ui_cache "$ENV{HOME}/.cache/murmurpad-build/ui")
else()
  set(default_ui_cache "")
endif()
set(MURMURPAD_UI_CACHE_DIR "${default_ui_cache}" CACHE PATH
    "Where builds of the front end are kept by their sources (empty: always build)")

function(mp_frontend_assets output)
  set(ui_dir ${CMAKE_SOURCE_DIR}/ui)
  set(ui_out ${CMAKE_BINARY_DIR}/ui)
  string(SHA1 build_id "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${build_id}" 0 12 build_id)
  set(install_stamp ${CMAKE_CURRENT_BINARY_DIR}/npm-install.stamp)
  set(build_stamp ${CMAKE_CURRENT_BINARY_DIR}/ui-build.stamp)
  set(bindings ${CMAKE_BINARY_DIR}/ui-bindings/command_bindings.ts)

  add_custom_command(
    OUTPUT ${bindings}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/ui-bindings
    COMMAND murmurpad-command-bindings ${bindings}
    DEPENDS murmurpad-command-bindings
    COMMENT "Front end: command bindings"
    VERBATIM)

  # The check runs on every build (it only compares two hashes). A build of the front end runs it
  # itself, so that a copy from the cache waits for no install.
  add_custom_target(frontend_npm_install ALL
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${ui_dir} -DNPM=${NPM_PROGRAM} -DSTAMP=${install_stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/frontend_install.cmake
    BYPRODUCTS ${install_stamp}
    COMMENT "Front end: npm packages"
    VERBATIM)

  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/static/*
       ${ui_dir}/scripts/*)
  list(FILTER ui_sources EXCLUDE REGEX "\\.test\\.ts$|\\.md$")
  add_custom_command(
    OUTPUT ${build_stamp}
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${ui_dir} -DNPM=${NPM_PROGRAM} -DOUT_DIR=${ui_out}
            -DWORK_DIR=.svelte-kit/${build_id} -DBINDINGS=${bindings}
            -DCACHE_DIR=${MURMURPAD_UI_CACHE_DIR} -DINSTALL_STAMP=${install_stamp}
            -DSTAMP=${build_stamp} -P ${CMAKE_SOURCE_DIR}/cmake/frontend_build.cmake
    DEPENDS ${bindings} ${ui_sources} ${ui_dir}/package.json ${ui_dir}/package-lock.json
            ${ui_dir}/svelte.config.js
            ${ui_dir}/vite.config.ts
    COMMENT "Front end: build into ${ui_out}"
    VERBATIM)

  add_custom_command(
    OUTPUT ${output}
    COMMAND murmurpad-asset-table ${ui_out} ${output}
    DEPENDS ${build_stamp} murmurpad-asset-table
    COMMENT "Front end: embedded asset table"
    VERBATIM)

  # Where the built front end lies, for tests that compare the table with it.
  set(MURMURPAD_UI_BUILD_DIR ${ui_out} CACHE INTERNAL "The built front end")
  # What the front end's own tests (Vitest, svelte-check) need of this build directory.
  set(MURMURPAD_UI_BINDINGS ${bindings} CACHE INTERNAL "The generated command bindings")
  set(MURMURPAD_UI_WORK_DIR .svelte-kit/${build_id} CACHE INTERNAL "SvelteKit's work folder")
  add_custom_target(frontend_bindings DEPENDS ${bindings})
endfunction()
