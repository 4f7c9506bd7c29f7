# Runs one file reader briefly with its scratch folder made in an empty folder of its own, and
# fails when anything is left there afterwards.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(
  COMMAND ${FUZZ} --reader boolean_setting --seconds 0.2 --scratch-in ${SCRATCH}
          --findings ${SCRATCH}/../scratch_findings --source-dir ${SOURCE_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzz_readers failed: ${result}")
endif()
file(GLOB left ${SCRATCH}/*)
if(left)
  message(FATAL_ERROR "left behind: ${left}")
endif()
