# fxdump on a class that does not exist: exit code 2 and the class named on stderr.
execute_process(COMMAND ${FXDUMP} --class CXR_Model_Nope RESULT_VARIABLE Result ERROR_VARIABLE Err OUTPUT_VARIABLE Out)
if(NOT Result EQUAL 2)
  message(FATAL_ERROR "fxdump exited with ${Result}, not 2")
endif()
if(NOT Err MATCHES "unknown model class: CXR_Model_Nope")
  message(FATAL_ERROR "fxdump wrote: ${Err}")
endif()
