# Static linking, and what keeps a static program small.
if(PALINDROMES_STATIC)
  # With MSVC, the C runtime linked in, in everything built here, since
  # objects for one runtime cannot be linked with the other's.
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

# An ELF program is linked as a static PIE where the toolchain can make one,
# so that its own code and data load at a random address too; that takes the
# C library's start-up file for it (rcrt1.o), which not every machine's has.
set(static_link -static)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT MSVC)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_QUIET ON)
  set(program "#include <iostream>\nint main() { std::cout << 1; }")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  # A compiler that only warns of the option, and drops it, has none.
  check_cxx_source_compiles("${program}" PALINDROMES_STATIC_PIE
                            FAIL_REGEX "warning:[^\n]*static-pie")
  if(PALINDROMES_STATIC_PIE)
    set(static_link -static-pie)
    # Its start-up relocates the program; packed, the relocations cost it
    # about a third less. Some linkers only warn that they ignore the option.
    list(APPEND CMAKE_REQUIRED_LINK_OPTIONS "LINKER:--fatal-warnings"
         "LINKER:-z,pack-relative-relocs")
    check_cxx_source_compiles("${program}" PALINDROMES_PACKED_RELOCATIONS)
    if(PALINDROMES_PACKED_RELOCATIONS)
      list(APPEND static_link "LINKER:-z,pack-relative-relocs")
    endif()
  endif()
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
endif()

# Linker scripts that move what start-up alone writes into RELRO, and keep
# what it must write and run apart (each says what and why). They use GNU
# ld's INSERT, so only a link by GNU ld takes them.
set(layout_link)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT MSVC)
  set(driver ${CMAKE_CXX_COMPILER})
  if(CMAKE_CXX_COMPILER_TARGET AND CMAKE_CXX_COMPILE_OPTIONS_TARGET)
    list(APPEND driver "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  separate_arguments(linker_flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND ${driver} ${linker_flags} -Wl,--version
                  OUTPUT_VARIABLE linker ERROR_VARIABLE linker RESULT_VARIABLE failed)
  if(NOT failed AND linker MATCHES "(^|\n)GNU ld ")
    list(APPEND layout_link "LINKER:-T,${CMAKE_CURRENT_LIST_DIR}/relro.ld")
    # And those the machine's row in targets.json names.
    include(targets)
    build_row(row)
    if(row)
      machine_list(scripts "${row}" build linker_scripts)
      foreach(script IN LISTS scripts)
        list(APPEND layout_link "LINKER:-T,${CMAKE_CURRENT_LIST_DIR}/${script}")
      endforeach()
    endif()
  endif()
  unset(driver)
  unset(linker_flags)
  unset(linker)
  unset(failed)
  unset(row)
  unset(scripts)
endif()

# Cross-built, every program, tests included, is static, so that it runs on
# the target, or under its emulator, without the toolchain's libraries.
if(CMAKE_CROSSCOMPILING AND NOT MSVC)
  add_link_options(${static_link} ${layout_link})
endif()

# link_statically(PROGRAM OBJECTS...): links PROGRAM, with the objects it is
# made of, as a static program. Static start-up costs a tenth of a dynamic
# one; dropping unused sections leaves fewer pages for the start-up to fault
# in.
function(link_statically program)
  if(NOT PALINDROMES_STATIC)
    return()
  endif()
  if(MSVC)
    foreach(part IN ITEMS ${program} ${ARGN})
      target_compile_options(${part} PRIVATE /Gy /Gw)
    endforeach()
    # Only where the optimiser runs, which keeps Debug links quick; an
    # incremental link could not drop or fold anything.
    target_link_options(${program} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:/OPT:REF;/OPT:ICF;/INCREMENTAL:NO>")
  else()
    foreach(part IN ITEMS ${program} ${ARGN})
      target_compile_options(${part} PRIVATE -ffunction-sections -fdata-sections)
    endforeach()
    target_link_options(${program} PRIVATE ${static_link} ${layout_link} -Wl,--gc-sections)
  endif()
endfunction()
