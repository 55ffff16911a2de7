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

# build_row(RESULT): the row of the Linux machine this build is for, found by
# name, never by uname -m, which two machines may share: a cross build's by
# DEB_HOST_ARCH, as its preset is named; a native one's by the preset it
# names, where it fits this machine. Empty where no row fits.
function(build_row result)
  if(DEB_HOST_ARCH)
    machine_row(row name "${DEB_HOST_ARCH}")
  else()
    machine_row(row preset "${PALINDROMES_PRESET}")
    # The native presets build for any host: the row holds only on its own.
    string(JSON uname ERROR_VARIABLE not_linux GET "${row}" build uname)
    if(not_linux)
      set(row "")
    elseif(NOT uname STREQUAL CMAKE_SYSTEM_PROCESSOR)
      message(STATUS "The ${PALINDROMES_PRESET} preset's machine is ${uname}, not "
                     "${CMAKE_SYSTEM_PROCESSOR}: no row of targets.json for this build")
      set(row "")
    endif()
  endif()
  set(${result} "${row}" PARENT_SCOPE)
endfunction()

# machine_list(RESULT ROW FIELD...): the JSON array at FIELD of a row, as a
# list; empty where the row has none.
function(machine_list result row)
  set(items)
  string(JSON array ERROR_VARIABLE missing GET "${row}" ${ARGN})
  if(NOT missing)
    string(JSON count LENGTH "${array}")
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(index RANGE ${last})
        string(JSON item GET "${array}" ${index})
        list(APPEND items "${item}")
      endforeach()
    endif()
  endif()
  set(${result} "${items}" PARENT_SCOPE)
endfunction()
