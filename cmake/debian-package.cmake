# A .deb beside the .tar.gz, for a Debian machine of targets.json, so that
# its users install and remove the program with their package manager.
# CPack lays it out; cmake/reproducible-archive.py adds Built-Using and
# rebuilds it with dpkg-deb, for the same bytes from every build.

# Only a static program, which depends on nothing; a dynamic one would need
# its Depends found, which this does not do.
include(targets)
build_row(row)
if(row)
  string(JSON triplet ERROR_VARIABLE not_debian GET "${row}" build triplet)
endif()
find_program(PALINDROMES_DPKG_DEB dpkg-deb)
find_program(PALINDROMES_GZIP gzip)
if(NOT row OR not_debian OR NOT PALINDROMES_STATIC OR NOT PALINDROMES_DPKG_DEB
   OR NOT PALINDROMES_GZIP)
  if(NOT PALINDROMES_UNPACKAGED) # which says why already
    message(STATUS "No .deb: it takes a static program for a Debian machine's preset, "
                   "dpkg-deb and gzip")
  endif()
  unset(row)
  unset(triplet)
  unset(not_debian)
  return()
endif()
# Debian's name for the machine is its row's.
string(JSON PALINDROMES_DEBIAN_ARCHITECTURE GET "${row}" name)

list(APPEND CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME
    palindromes_${PROJECT_VERSION}_${PALINDROMES_DEBIAN_ARCHITECTURE}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PALINDROMES_DEBIAN_ARCHITECTURE})
# Debian asks for a name and a mail address. The project has no address;
# .invalid is the domain reserved for one that cannot exist (RFC 2606), so
# it says so, and no mail goes astray.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "palindromes <palindromes@palindromes.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The line under the summary, wrapped as Debian's tools show it; its
# numbers are cmake/facts.py's, put here by cmake/writer.py.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "A small console program. It writes to standard output the 90 numbers\n"
       "from 101 to 999 whose first and last digits are equal, and their\n"
       "count. It reads no input, takes no options and writes no files. A\n"
       "failed write is reported on standard error, with exit status 1.")

# What the .deb holds beyond the program (package-contents.cmake): the
# README, the manual page and the changelog, made from CHANGELOG.md, packed
# by gzip -9n, which records no name or time, as Debian packs documents over
# 4 KiB; the copyright; and lintian's overrides.
set(overrides ${PROJECT_BINARY_DIR}/debian/lintian-overrides/palindromes)
if(PALINDROMES_STATIC_PIE)
  set(tag shared-library-lacks-prerequisites)
  set(why "lintian takes a static PIE, which has no interpreter, for a shared library")
else()
  set(tag statically-linked-binary)
  set(why "the program is static on purpose, as every release is; Built-Using names its sources")
endif()
file(WRITE ${overrides} "# ${why}.\npalindromes: ${tag} [usr/bin/palindromes]\n")
# The copyright file carries gcc's own as its package gives it (docs/terms.md).
file(APPEND ${overrides} "# gcc's own copyright file, carried as it is, names GPL, not GPL-3.\n"
                         "palindromes: copyright-refers-to-symlink-license "
                         "usr/share/common-licenses/GPL\n")
install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        COMPONENT debian EXCLUDE_FROM_ALL)
# Its copyright file refers to the licences' texts where Debian keeps them.
install_notices(debian ${CMAKE_INSTALL_DOCDIR} refer "" EXCLUDE_FROM_ALL)
# Written as the package is made, straight into the package's tree, where
# the program's component has put the README: several configurations may be
# packaged at once.
install(CODE "
  if(\"${Python3_EXECUTABLE}\" STREQUAL \"\")
    message(FATAL_ERROR \"Making the .deb needs Python 3, which the build did not find\")
  endif()
  set(docs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  set(manuals \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  execute_process(COMMAND \"${Python3_EXECUTABLE}\" [==[${PROJECT_SOURCE_DIR}/cmake/changelog.py]==] debian
                          \"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\"
                  OUTPUT_FILE \"\${docs}/changelog\" COMMAND_ERROR_IS_FATAL ANY)
  file(MAKE_DIRECTORY \"\${manuals}\")
  execute_process(COMMAND ${PALINDROMES_GZIP} -9nf \"\${docs}/changelog\" \"\${docs}/README.md\"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${PALINDROMES_GZIP} -9n -c [==[${PROJECT_SOURCE_DIR}/palindromes.1]==]
                  OUTPUT_FILE \"\${manuals}/palindromes.1.gz\" COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${docs}/changelog.gz \${docs}/README.md.gz
       \${manuals}/palindromes.1.gz)
  " COMPONENT debian EXCLUDE_FROM_ALL)

# Built-Using names the sources of what the link read, from its map
# (packaging.cmake); the record is named for the machine as Debian names it.
set(CPACK_PALINDROMES_RECORD_NAME ${PALINDROMES_DEBIAN_ARCHITECTURE})
unset(row)
unset(triplet)
unset(not_debian)
unset(overrides)
unset(tag)
unset(why)
