# Read by CPack for each kind of package it makes. The archive holds what
# `cmake --install` installs, and the notices of what the program contains
# (packaging.cmake); the .deb the program and the README, with Debian's own
# files, the README and manual page compressed (debian-package.cmake).
if(CPACK_PALINDROMES_UNPACKAGED)
  message(FATAL_ERROR ${CPACK_PALINDROMES_UNPACKAGED})
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_PALINDROMES_BINARY_DIR};palindromes;program;/"
      "${CPACK_PALINDROMES_BINARY_DIR};palindromes;debian;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_PALINDROMES_BINARY_DIR};palindromes;ALL;/"
      "${CPACK_PALINDROMES_BINARY_DIR};palindromes;notices;/")
endif()
