# The case names of a Python test driver, as the driver lists them itself
# (`DRIVER --list`, see tests/support/process_support.py): its cases are
# declared in one place, and a change to the driver configures again.
function(velmuro_python_cases driver out_var)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${driver} --list
    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${driver} --list failed (${status}): ${errors}")
  endif()
  string(STRIP "${listed}" listed)
  string(REPLACE "\n" ";" listed "${listed}")
  if(listed STREQUAL "")
    message(FATAL_ERROR "${driver} --list named no case")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${driver} ${PROJECT_SOURCE_DIR}/tests/support/process_support.py)
  set(${out_var} ${listed} PARENT_SCOPE)
endfunction()
