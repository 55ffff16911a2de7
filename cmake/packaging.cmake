# Installed and packaged: on Windows the program and its README side by
# side, as a download unpacks; elsewhere the usual tree, with the manual
# page, and for a Debian machine a .deb too. The packages land in packages/,
# with SHA256SUMS beside them.
include(GNUInstallDirs)
if(WIN32)
  install(TARGETS palindromes RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  # x64 and ARM64 programs each have a package of their own, named as the
  # machine's row in targets.json is.
  include(targets)
  machine_row(row build windows ${PALINDROMES_WINDOWS_MACHINE})
  string(JSON CPACK_SYSTEM_NAME GET "${row}" name)
else()
  install(TARGETS palindromes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  install(FILES palindromes.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR} CPACK_SYSTEM_NAME)
endif()
set(CPACK_STRIP_FILES ON)
if(NOT WIN32 AND CMAKE_STRIP MATCHES "llvm-strip")
  # Clang's builds pick llvm-strip, which refuses a static glibc program;
  # binutils' strip, whose linker made it, does not.
  find_program(BINUTILS_STRIP NAMES strip)
  if(BINUTILS_STRIP)
    set(CMAKE_STRIP ${BINUTILS_STRIP} CACHE FILEPATH "strip" FORCE)
  endif()
endif()
if(NOT WIN32 AND CMAKE_STRIP)
  # An ELF program is stripped as Debian's dh_strip strips one: its symbols,
  # .comment, and a section named .note exactly. The .note.* sections stay,
  # as there: most lie in loaded segments, and the kernel reads
  # .note.gnu.property. Every package holds this one program.
  set(debian_strip ${PROJECT_BINARY_DIR}/debian-strip.sh)
  file(CONFIGURE OUTPUT ${debian_strip} @ONLY CONTENT
       "#!/bin/sh\nexec \"@CMAKE_STRIP@\" --remove-section=.comment --remove-section=.note \"$@\"\n")
  file(CHMOD ${debian_strip} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The install rules take the strip this directory names, over the cache's.
  set(CMAKE_STRIP ${debian_strip})
  unset(debian_strip)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The same packages from any build of the same sources, by anyone, anywhere,
# at any time: CPack's archives record who made them, when, and in what order
# the folder listed its files, so they are rewritten once made.
# Only a package needs Python, so a build of the program alone does not.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(CPACK_PALINDROMES_PYTHON ${Python3_EXECUTABLE})
endif()
set(CPACK_PALINDROMES_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/finish-packages.cmake)
if(NOT WIN32)
  include(debian-package)
endif()
include(CPack)
