# What Debian 13's dpkg-buildflags gives its packages on each machine, for
# the program's own code: targets link `hardening` to have it.
add_library(hardening INTERFACE)
if(MSVC)
  target_compile_options(hardening INTERFACE /GS /guard:cf)
  target_link_options(hardening INTERFACE /GUARD:CF)
  # Shadow stacks exist on x86 alone.
  if(CMAKE_CXX_COMPILER_ARCHITECTURE_ID MATCHES "^(x64|X86)$")
    target_link_options(hardening INTERFACE /CETCOMPAT)
  endif()
else()
  # GCC has neither stack protection where the stack grows upward (hppa),
  # and says so for every file it compiles.
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(parisc|hppa)")
    target_compile_options(hardening INTERFACE -fstack-protector-strong -fstack-clash-protection)
    # MinGW's stack protector lives in a library that only this flag links.
    target_link_options(hardening INTERFACE -fstack-protector-strong)
  endif()
  # Control-flow protection, as each machine has it.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
    target_compile_options(hardening INTERFACE -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    target_compile_options(hardening INTERFACE -mbranch-protection=standard)
  endif()
  # A header forced in, not a -D, sets the fortification: it keeps a higher
  # level that the builder's flags or the compiler already define, where a
  # second definition would clash, and it knows whether the optimiser runs,
  # whatever the configuration is called.
  target_compile_options(hardening INTERFACE
    "$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include \"${CMAKE_CURRENT_LIST_DIR}/fortify.h\">")
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    # A position-independent program (a static one as static-linking.cmake
    # links it); once relocated, what the loader wrote becomes read-only,
    # nothing is left to bind later, and the stack never runs as code.
    target_compile_options(hardening INTERFACE -fPIE)
    target_link_options(hardening INTERFACE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    if(NOT PALINDROMES_STATIC AND NOT CMAKE_CROSSCOMPILING)
      target_link_options(hardening INTERFACE -pie)
    endif()
  endif()
endif()
