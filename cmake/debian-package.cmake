# A .deb beside the .tar.gz, for a Debian machine of targets.json, so that
# its users install and remove the program with their package manager.
# dpkg-buildpackage and debhelper make it from the project's Debian source
# package, cmake/debian/, as the package step stages it in the build
# (finish-packages.cmake), and it holds what this build installs.

# Only a static program, which depends on nothing; a dynamic one would need
# its Depends found, which this does not do.
include(targets)
build_row(row)
if(row)
  string(JSON triplet ERROR_VARIABLE not_debian GET "${row}" build triplet)
endif()
find_program(PALINDROMES_DPKG_BUILDPACKAGE dpkg-buildpackage)
find_program(PALINDROMES_DH dh)
if(NOT row OR not_debian OR NOT PALINDROMES_STATIC OR NOT PALINDROMES_DPKG_BUILDPACKAGE
   OR NOT PALINDROMES_DH)
  if(NOT PALINDROMES_UNPACKAGED) # which says why already
    message(STATUS "No .deb: it takes a static program for a Debian machine's preset, "
                   "dpkg-dev and debhelper")
  endif()
  unset(row)
  unset(triplet)
  unset(not_debian)
  return()
endif()
# Debian's name for the machine is its row's, and names the record too.
string(JSON PALINDROMES_DEBIAN_ARCHITECTURE GET "${row}" name)
set(CPACK_PALINDROMES_DEBIAN_ARCHITECTURE ${PALINDROMES_DEBIAN_ARCHITECTURE})
# lintian takes a static PIE for a shared library, which its override says.
set(CPACK_PALINDROMES_STATIC_PIE ${PALINDROMES_STATIC_PIE})
unset(row)
unset(triplet)
unset(not_debian)
