# What CMake, the compilers and the linker read from the environment that
# can change the program, and that the packages' record cannot name: the
# record is dpkg's .buildinfo, whose Environment holds dpkg's own list
# (CXXFLAGS, LDFLAGS, SOURCE_DATE_EPOCH, DEB_BUILD_OPTIONS, ...). A build that
# can make a release's packages refuses each as it configures and again as
# it builds the program, in one line naming it: one of Release, or of no
# type or one CMake does not know (debhelper's None), or a multi-config
# build with Release. A developer's build (Debug, RelWithDebInfo,
# MinSizeRel) takes them.
#   cmake -P environment.cmake               fails on any of them set here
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

# refuse(NAME=VALUE...): fails, naming the first, in one line (CMake keeps
# a message that starts with a space unwrapped).
function(refuse)
  list(GET ARGN 0 first)
  string(REGEX MATCH "^[^=]+" name "${first}")
  message(FATAL_ERROR " ${name} is set (${first}): it changes the program, and the packages' "
                      "record (dpkg's .buildinfo) cannot name it, so a release's build refuses it; "
                      "unset it")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  unrecorded_set(found)
  if(NAMES)
    foreach(line IN LISTS found)
      string(REGEX MATCH "^[^=]+" name "${line}")
      message(NOTICE "${name}")
    endforeach()
  elseif(found)
    refuse(${found})
  endif()
  return()
endif()

# refuse_unrecorded_environment(TARGET...): in a build that can make a
# release's packages, refuses those set now, and those set as the targets,
# the program's parts, are built.
function(refuse_unrecorded_environment)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config AND NOT "Release" IN_LIST CMAKE_CONFIGURATION_TYPES)
    return()
  elseif(NOT multi_config AND CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo|MinSizeRel)$")
    return()
  endif()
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
  if(found)
    refuse(${found})
  endif()
  add_custom_target(unrecorded_environment
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Checking the environment for what changes the program unrecorded")
  foreach(target IN LISTS ARGN)
    add_dependencies(${target} unrecorded_environment)
  endforeach()
endfunction()
