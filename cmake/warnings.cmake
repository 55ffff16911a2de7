# Warnings in every build; errors only where the builder asks, with CMake's
# own switch, as BUILDING.md's Warnings says and why. Each compiler gets the
# set it knows; clang-cl takes cl's. Targets link `warnings` to have them.
set(gnu_warnings -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wnull-dereference -Wdouble-promotion)
if(MSVC)
  # /permissive- holds the compiler to the standard.
  set(c_warnings /W4 /permissive- /utf-8)
  set(cxx_warnings ${c_warnings} /Zc:__cplusplus)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
    # Other people's headers stay out of /W4; clang-cl does this by itself.
    list(APPEND cxx_warnings /external:anglebrackets /external:W0)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(c_warnings ${gnu_warnings} -Wshadow-all -Wextra-semi -Wimplicit-fallthrough
      -Wunreachable-code-aggressive -Wcomma -Wloop-analysis -Wformat=2)
  set(cxx_warnings ${c_warnings} -Wold-style-cast)
else()
  set(c_warnings ${gnu_warnings})
  set(cxx_warnings ${gnu_warnings} -Wold-style-cast -Wuseless-cast)
endif()
add_library(warnings INTERFACE)
target_compile_options(warnings INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${cxx_warnings}>"
                                          "$<$<COMPILE_LANGUAGE:C>:${c_warnings}>")
# MSVC's C runtime deprecates strerror for its own _s forms, which are not
# portable; the program has one thread.
target_compile_definitions(warnings INTERFACE $<$<BOOL:${MSVC}>:_CRT_SECURE_NO_WARNINGS>)
