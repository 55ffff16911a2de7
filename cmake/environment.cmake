# What CMake, the compilers and the linker read from the environment that
# can change the program, and that the packages' record cannot name: the
# record is dpkg's .buildinfo, whose Environment holds dpkg's own list
# (CXXFLAGS, LDFLAGS, SOURCE_DATE_EPOCH, DEB_BUILD_OPTIONS, ...). A build
# takes them, as a developer's ccache; the package step refuses a build
# configured or built with any, in one line naming it.
#   cmake -DNAMES=ON -P environment.cmake    prints the names of those set
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(unrecorded_environment
    # The compilers' and the linker's search paths, the options Clang's
    # driver is made to add, and the linker's default run path and target.
    CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH OBJC_INCLUDE_PATH LIBRARY_PATH COMPILER_PATH
    GCC_EXEC_PREFIX CCC_OVERRIDE_OPTIONS LD_RUN_PATH GNUTARGET LDEMULATION
    # The resource compiler's flags, which CMake reads at the first configure.
    RCFLAGS)
# And a launcher, which runs each compile or link, any language's: CMake
# reads CMAKE_<LANG>_COMPILER_LAUNCHER and _LINKER_LAUNCHER at the first
# configure.
set(unrecorded_launcher "^CMAKE_[A-Za-z0-9_]+_(COMPILER|LINKER)_LAUNCHER$")

# unrecorded_set(RESULT): each of those the environment sets, as NAME=VALUE.
function(unrecorded_set result)
  execute_process(COMMAND ${CMAKE_COMMAND} -E environment OUTPUT_VARIABLE all)
  string(REPLACE ";" "\\;" all "${all}")
  string(REPLACE "\n" ";" all "${all}")
  set(found)
  foreach(line IN LISTS all)
    string(REGEX MATCH "^[^=]+" name "${line}")
    if(name IN_LIST unrecorded_environment OR name MATCHES "${unrecorded_launcher}")
      list(APPEND found "${line}")
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

# The file where a build keeps those it was configured or built with.
set(unrecorded_file unrecorded-environment.txt)

# refuse_unrecorded(BUILD): fails, naming the first that BUILD was
# configured or built with, in one line (CMake keeps a message that starts
# with a space unwrapped). The package step calls it.
function(refuse_unrecorded build)
  set(found)
  if(EXISTS "${build}/${unrecorded_file}")
    file(STRINGS "${build}/${unrecorded_file}" found)
  endif()
  if(found)
    list(GET found 0 first)
    string(REGEX MATCH "^[^=]+" name "${first}")
    message(FATAL_ERROR " ${name} was set as the program was made (${first}): it changes the "
                        "program, and the packages' record (dpkg's .buildinfo) cannot name it, "
                        "so no package is made; unset it, configure again and build")
  endif()
endfunction()

# In script mode, as the program's parts are built: adds those set now to
# the build's file (-DBUILD=folder); with -DNAMES=ON, prints the names of
# those set here.
if(CMAKE_SCRIPT_MODE_FILE)
  unrecorded_set(found)
  if(NAMES)
    foreach(line IN LISTS found)
      string(REGEX MATCH "^[^=]+" name "${line}")
      message(NOTICE "${name}")
    endforeach()
  elseif(found)
    list(JOIN found "\n" lines)
    file(APPEND "${BUILD}/${unrecorded_file}" "${lines}\n")
  endif()
  return()
endif()

# record_unrecorded_environment(TARGET...): the program is built whatever
# the environment, and tested; but its packages would not be what their
# record says. So those set now, and those set as the targets (the
# program's parts) are built, are kept in the build's file, and the package
# step refuses them; configure says so, once.
function(record_unrecorded_environment)
  unrecorded_set(found)
  # A launcher given as a cache variable, not from the environment, the
  # record cannot name either.
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  foreach(language IN LISTS languages)
    foreach(kind IN ITEMS COMPILER LINKER)
      if(CMAKE_${language}_${kind}_LAUNCHER)
        list(APPEND found "CMAKE_${language}_${kind}_LAUNCHER=${CMAKE_${language}_${kind}_LAUNCHER}")
      endif()
    endforeach()
  endforeach()
  list(JOIN found "\n" lines)
  if(found)
    string(APPEND lines "\n")
    foreach(line IN LISTS found)
      string(REGEX MATCH "^[^=]+" name "${line}")
      message(STATUS "${name} is set: it changes the program unrecorded, so the package step "
                     "will refuse to make packages")
    endforeach()
  endif()
  file(WRITE "${PROJECT_BINARY_DIR}/${unrecorded_file}" "${lines}")
  add_custom_target(unrecorded_environment
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Keeping what in the environment changes the program unrecorded"
    VERBATIM)
  foreach(target IN LISTS ARGN)
    add_dependencies(${target} unrecorded_environment)
  endforeach()
endfunction()
