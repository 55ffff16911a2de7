# Static linking, and what keeps a static program small.
if(PALINDROMES_STATIC)
  # With MSVC, the C runtime linked in, in everything built here, since
  # objects for one runtime cannot be linked with the other's.
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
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
    target_link_options(${program} PRIVATE -static -Wl,--gc-sections)
  endif()
endfunction()
