# Read by CPack as its properties file, in a build that can make no package
# (packaging.cmake): it makes none and says why in one line, with status 0,
# for the program and its tests stand without them. In CI, which installs
# dpkg, a package step that makes no package fails.
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "${CPACK_PALINDROMES_UNPACKAGED}")
endif()
message(STATUS "${CPACK_PALINDROMES_UNPACKAGED}; none made")
set(CPACK_GENERATOR "")
