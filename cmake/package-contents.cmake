# Read by CPack for each kind of package it makes. The archive holds what
# `cmake --install` installs, and the notices of what the program contains
# (packaging.cmake); the .deb is Debian's tools' (finish-packages.cmake).
if(CPACK_PALINDROMES_UNPACKAGED)
  message(FATAL_ERROR ${CPACK_PALINDROMES_UNPACKAGED})
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CPACK_PALINDROMES_BINARY_DIR};palindromes;ALL;/"
    "${CPACK_PALINDROMES_BINARY_DIR};palindromes;notices;/")
