# zb_add_test: the one way a test is registered, named area.case and labelled with its area.
#
#   zb_add_test(AREA GTEST target [DISCOVERY_TIMEOUT s] [LABELS ...] [TIMEOUT s])
#       every GoogleTest case of target, as AREA.Suite.Case
#   zb_add_test(AREA PYTHON file.py NAME case [ARGS ...] [IMPORTS folder ...] [LABELS ...] [TIMEOUT s]
#               [ENVIRONMENT VAR=value ...] [PROPERTIES ...])
#       the Python test file of the area's folder as AREA.case; tests/support (and each folder of
#       tests/ named in IMPORTS) is on its PYTHONPATH, so no test edits sys.path
#   zb_add_test(AREA NAME case COMMAND ... [LABELS ...] [TIMEOUT s] [ENVIRONMENT VAR=value ...]
#               [PROPERTIES ...])
#       any other command as AREA.case
#
# Every test in an area's folder carries the area's label (the folder's LABELS property, so GoogleTest
# cases found at build time carry it too); LABELS adds more, such as gui, terminal, wine, package or
# long, which scripts/test.sh includes or leaves out by.

function(zb_add_test area)
  cmake_parse_arguments(PARSE_ARGV 1 T "" "GTEST;PYTHON;NAME;TIMEOUT;DISCOVERY_TIMEOUT"
                        "ARGS;COMMAND;LABELS;IMPORTS;ENVIRONMENT;PROPERTIES")
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zb_add_test(${area}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  # ZB_TEST_AREAS and ZB_TESTS_ROOT come from tests/CMakeLists.txt.
  if(NOT area IN_LIST ZB_TEST_AREAS)
    message(FATAL_ERROR "zb_add_test(${area}): not an area tests/CMakeLists.txt lists (${ZB_TEST_AREAS})")
  endif()
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  if(NOT folder STREQUAL area)
    message(FATAL_ERROR "zb_add_test(${area}) in the folder of the area ${folder}")
  endif()
  get_property(folder_labels DIRECTORY PROPERTY LABELS)
  if(NOT area IN_LIST folder_labels)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${area})
  endif()

  set(properties "${T_PROPERTIES}")
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()

  if(T_GTEST)
    if(T_NAME OR T_PYTHON OR T_COMMAND OR T_ARGS OR T_IMPORTS OR T_ENVIRONMENT OR T_PROPERTIES)
      message(FATAL_ERROR "zb_add_test(${area} GTEST ${T_GTEST}): only DISCOVERY_TIMEOUT, LABELS and TIMEOUT go with GTEST")
    endif()
    if(NOT T_DISCOVERY_TIMEOUT)
      set(T_DISCOVERY_TIMEOUT 60)
    endif()
    # Discovery passes its properties on as a flat list, so a test label goes as one value.
    list(LENGTH T_LABELS label_count)
    if(label_count GREATER 1)
      message(FATAL_ERROR "zb_add_test(${area} GTEST ${T_GTEST}): at most one label besides the area's")
    endif()
    if(T_LABELS)
      list(APPEND properties LABELS ${T_LABELS})
    endif()
    gtest_discover_tests(${T_GTEST} TEST_PREFIX ${area}. DISCOVERY_TIMEOUT ${T_DISCOVERY_TIMEOUT}
                         PROPERTIES ${properties})
    return()
  endif()

  if(NOT T_NAME)
    message(FATAL_ERROR "zb_add_test(${area}): NAME is needed")
  endif()
  set(name ${area}.${T_NAME})
  if(T_PYTHON)
    if(T_COMMAND)
      message(FATAL_ERROR "zb_add_test(${name}): PYTHON or COMMAND, not both")
    endif()
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${T_PYTHON})
      message(FATAL_ERROR "zb_add_test(${name}): no ${T_PYTHON} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(path ${ZB_TESTS_ROOT}/support)
    foreach(import ${T_IMPORTS})
      if(NOT IS_DIRECTORY ${ZB_TESTS_ROOT}/${import})
        message(FATAL_ERROR "zb_add_test(${name}): no folder tests/${import} to import from")
      endif()
      string(APPEND path ":${ZB_TESTS_ROOT}/${import}")
    endforeach()
    add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/${T_PYTHON} ${T_ARGS})
    # Bytecode would land in the source tree, beside the shared helpers.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "PYTHONPATH=${path}" PYTHONDONTWRITEBYTECODE=1)
  elseif(T_COMMAND)
    if(T_ARGS OR T_IMPORTS)
      message(FATAL_ERROR "zb_add_test(${name}): ARGS and IMPORTS go with PYTHON")
    endif()
    add_test(NAME ${name} COMMAND ${T_COMMAND})
  else()
    message(FATAL_ERROR "zb_add_test(${name}): GTEST, PYTHON or COMMAND is needed")
  endif()
  if(T_LABELS)
    set_property(TEST ${name} APPEND PROPERTY LABELS ${T_LABELS})
  endif()
  if(T_ENVIRONMENT)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${T_ENVIRONMENT})
  endif()
  # Pair by pair, so that a value may be a list (RESOURCE_LOCK "a;b").
  list(LENGTH properties count)
  set(i 0)
  while(i LESS count)
    math(EXPR next "${i} + 1")
    if(next EQUAL count)
      message(FATAL_ERROR "zb_add_test(${name}): PROPERTIES ends in a name without a value")
    endif()
    list(GET properties ${i} key)
    list(GET properties ${next} value)
    if(key STREQUAL "ENVIRONMENT" OR key STREQUAL "LABELS")
      message(FATAL_ERROR "zb_add_test(${name}): ${key} is an argument of its own")
    endif()
    set_property(TEST ${name} PROPERTY ${key} ${value})
    math(EXPR i "${i} + 2")
  endwhile()
endfunction()
