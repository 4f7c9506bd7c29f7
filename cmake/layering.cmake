# The module order: a library may include headers of its own and of libraries before it in
# MURMURPAD_LAYERS, never of one after it. src/README.md explains the order.
#
# mp_layering_check() writes which library compiles which source file and registers the unit test
# "layering", which reads every file under src/ and reports each include that points upward.
function(mp_layering_check)
  set(manifest "")
  set(rank 0)
  foreach(layer IN LISTS MURMURPAD_LAYERS)
    if(TARGET mp_${layer})
      get_target_property(sources mp_${layer} SOURCES)
      get_target_property(source_dir mp_${layer} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source}" NORMALIZE in_tree)
        if(in_tree)
          file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${source})
          string(APPEND manifest "${rank} mp_${layer} ${relative}\n")
        endif()
      endforeach()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(manifest_file ${CMAKE_BINARY_DIR}/layering_manifest.txt)
  file(WRITE ${manifest_file} "${manifest}")
  if(MURMURPAD_TESTS)
    add_test(NAME layering
             COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src
                     -P ${CMAKE_SOURCE_DIR}/cmake/check_layering.cmake)
    set_tests_properties(layering PROPERTIES LABELS unit TIMEOUT 60)
  endif()
endfunction()
