# Read by CPack for each kind of package it makes. The archive holds what
# `cmake --install` installs, the notices of what the program contains among
# them (packaging.cmake); the .deb is Debian's tools' (finish-packages.cmake).
# The packages land in the folder asked for, which then holds only what a
# release hands out; CPack works in a folder of the build's own, one to each
# such folder, as two may be packed at once.
file(RELATIVE_PATH work "${CPACK_PALINDROMES_BINARY_DIR}" "${CPACK_PACKAGE_DIRECTORY}")
string(MAKE_C_IDENTIFIER "${work}" work)
set(CPACK_OUTPUT_FILE_PREFIX "${CPACK_PACKAGE_DIRECTORY}")
# There before the packages are, for what is made beside them.
file(MAKE_DIRECTORY "${CPACK_OUTPUT_FILE_PREFIX}")
set(CPACK_PACKAGE_DIRECTORY "${CPACK_PALINDROMES_BINARY_DIR}/CMakeFiles/cpack-${work}")
unset(work)
# No package of a program that the environment changed unrecorded.
include("${CPACK_PALINDROMES_SOURCE_DIR}/cmake/environment.cmake")
refuse_unrecorded("${CPACK_PALINDROMES_BINARY_DIR}")
