# The cases of a Python test driver, as the driver lists them itself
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

# One test for each case of a driver:
#
#   velmuro_python_tests(DRIVER driver.py PREFIX Name. LABELS label...
#     [INCLUDE regex] [EXCLUDE regex]
#     ARGS argument... [PROPERTIES property value...])
#
# Each test is named PREFIX followed by the case, and runs the driver with
# ARGS, where the word <case> stands for the case's name. INCLUDE and EXCLUDE
# pick cases by name. Every test carries LABELS, and exit status 77 (a Skip
# of the driver) counts as skipped.
function(velmuro_python_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DRIVER;PREFIX;INCLUDE;EXCLUDE" "ARGS;LABELS;PROPERTIES")
  if(NOT arg_DRIVER OR NOT arg_LABELS)
    message(FATAL_ERROR "velmuro_python_tests needs a DRIVER and the LABELS of its tests")
  endif()
  velmuro_python_cases(${arg_DRIVER} cases)
  if(arg_INCLUDE)
    list(FILTER cases INCLUDE REGEX "${arg_INCLUDE}")
  endif()
  if(arg_EXCLUDE)
    list(FILTER cases EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  foreach(case IN LISTS cases)
    set(arguments)
    foreach(word IN LISTS arg_ARGS)
      string(REPLACE "<case>" "${case}" word "${word}")
      list(APPEND arguments "${word}")
    endforeach()
    add_test(NAME ${arg_PREFIX}${case} COMMAND ${Python3_EXECUTABLE} ${arg_DRIVER} ${arguments})
    set_tests_properties(${arg_PREFIX}${case} PROPERTIES
      LABELS "${arg_LABELS}" SKIP_RETURN_CODE 77 ${arg_PROPERTIES})
  endforeach()
endfunction()
