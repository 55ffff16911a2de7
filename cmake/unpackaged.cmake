# Read by CPack as its properties file, in a build that can make no package
# (packaging.cmake): it makes none, says why in configure's one line, and
# passes, for the program and its tests stand without them. In CI, which
# installs dpkg, a package step that makes no package fails.
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "${CPACK_PALINDROMES_UNPACKAGED}")
endif()
message(STATUS "${CPACK_PALINDROMES_UNPACKAGED}")
set(CPACK_GENERATOR "")
