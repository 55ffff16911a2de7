# Installed and packaged: on Windows the program and its README side by
# side, as a download unpacks; elsewhere the usual tree, with the manual
# page. The packages land in packages/, with SHA256SUMS beside them.
include(GNUInstallDirs)
if(WIN32)
  install(TARGETS palindromes RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  install(TARGETS palindromes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES palindromes.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake)
include(CPack)
