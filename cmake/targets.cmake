# machine_row(RESULT FIELD... VALUE): the row of targets.json's machines whose
# FIELD (a path of keys, as string(JSON) takes it) is VALUE, as JSON; empty
# where there is none.
function(machine_row result)
  list(POP_BACK ARGN value)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.json table)
  string(JSON rows GET "${table}" machines)
  string(JSON count LENGTH "${rows}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON found ERROR_VARIABLE missing GET "${rows}" ${index} ${ARGN})
    if(NOT missing AND found STREQUAL value)
      string(JSON row GET "${rows}" ${index})
      set(${result} "${row}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()
