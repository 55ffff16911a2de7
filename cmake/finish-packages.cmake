# Run by CPack once the archive is made. Rewrites it so that its bytes
# depend only on what it holds and on the time of the sources; puts beside
# it what a release carries (contents.py): the program's own source and the
# sources that relinking it needs; then has Debian's tools make the rest,
# from the project's Debian source package (cmake/debian/): for a Debian
# machine the .deb and the .changes, and for every machine the record, dpkg's
# .buildinfo, which lists the archive and the source archive too. Last,
# SHA256SUMS, in the form `sha256sum -c` reads.

# A source package (make package_source) is left as CPack makes it: a
# release is its binary packages, and its sources are the commit's.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  return()
endif()

# The folder the packages go to; CPack works in another (package-contents.cmake).
set(work ${CPACK_PACKAGE_DIRECTORY})
set(CPACK_PACKAGE_DIRECTORY ${CPACK_OUTPUT_FILE_PREFIX})

if(NOT CPACK_PALINDROMES_PYTHON)
  message(FATAL_ERROR "Making the packages needs Python 3, which the build did not find "
                      "(Debian: python3); install it and configure again.")
endif()
execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON}
                        ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.py
                        ${CPACK_PALINDROMES_SOURCE_DIR} ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)

# CPack runs this for each kind of package, so the archives are those just
# made, some still in CPack's working folder, and those already beside them.
set(made)
foreach(name IN ITEMS ${CPACK_PACKAGE_FILE_NAME}.tar.gz ${CPACK_PACKAGE_FILE_NAME}.zip)
  set(path ${CPACK_PACKAGE_DIRECTORY}/${name})
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(package_name ${package} NAME)
    if(package_name STREQUAL name)
      set(path ${package})
    endif()
  endforeach()
  if(EXISTS ${path})
    list(APPEND made ${path})
  endif()
endforeach()

# What the program contains is known from the map of its link; MSVC's
# linker writes none, and its packages are the archive alone.
if(CPACK_PALINDROMES_LINK_MAP)
  string(REPLACE "<CONFIG>" "${CPACK_BUILD_CONFIG}" map "${CPACK_PALINDROMES_LINK_MAP}")
  execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON}
                          ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.py
                          --time ${CPACK_PALINDROMES_SOURCE_DIR}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(options)
  if(CPACK_PALINDROMES_COMMIT)
    list(APPEND options --commit ${CPACK_PALINDROMES_COMMIT})
  endif()
  execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/contents.py
                          release ${map} ${CPACK_PACKAGE_DIRECTORY}
                          --version ${CPACK_PALINDROMES_VERSION}
                          --cache ${CPACK_PALINDROMES_SOURCES_CACHE}
                          --tree ${CPACK_PALINDROMES_SOURCE_DIR} --epoch ${epoch} ${options}
                  OUTPUT_VARIABLE beside COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" beside "${beside}")
  # The record lists the archive and the program's own source; the other
  # sources are Debian's, which its indexes list.
  set(recorded ${made})
  foreach(name IN LISTS beside)
    if(name)
      list(APPEND made ${CPACK_PACKAGE_DIRECTORY}/${name})
      if(name MATCHES "^palindromes-")
        list(APPEND recorded ${CPACK_PACKAGE_DIRECTORY}/${name})
      endif()
    endif()
  endforeach()

  # The source package, staged in CPack's working folder, so that dpkg's
  # outputs, which land beside the tree, stay in the build:
  # the Debian files and the changelog made from CHANGELOG.md.
  set(stage ${work}/_debian)
  set(tree ${stage}/palindromes-${CPACK_PALINDROMES_VERSION})
  file(REMOVE_RECURSE ${stage})
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/debian/ DESTINATION ${tree}/debian
       PATTERN copyright EXCLUDE PATTERN lintian-overrides.* EXCLUDE)
  file(STRINGS ${tree}/debian/control maintainer REGEX "^Maintainer: " LIMIT_COUNT 1)
  string(REPLACE "Maintainer: " "" maintainer "${maintainer}")
  execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/changelog.py
                          debian ${maintainer}
                  OUTPUT_FILE ${tree}/debian/changelog COMMAND_ERROR_IS_FATAL ANY)
  # dpkg runs in a fixed environment, which its record lists: the locale
  # its tools read the same everywhere, the sources' time, and the flags
  # the first configure read.
  set(environment PATH=$ENV{PATH} LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${epoch}
      ${CPACK_PALINDROMES_ENVIRONMENT})
  # Each file the record lists beside the .deb, named in debian/files as
  # dpkg-distaddfile names it there, from beside the tree.
  foreach(path IN LISTS recorded)
    get_filename_component(name ${path} NAME)
    file(CREATE_LINK ${path} ${stage}/${name} COPY_ON_ERROR)
    execute_process(COMMAND env -i ${environment} dpkg-distaddfile ${name} byhand -
                    WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # The machine the packages are for, as dpkg names it, and the profiles
  # that pick its part of Build-Depends: the preset's (packaging.cmake), and
  # cross for another Debian machine than the builder's, as Debian
  # cross-builds.
  execute_process(COMMAND dpkg-architecture -qDEB_BUILD_ARCH OUTPUT_VARIABLE builder
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(host ${builder})
  set(profiles ${CPACK_PALINDROMES_PROFILE})
  if(CPACK_PALINDROMES_DEBIAN_ARCHITECTURE AND
     NOT CPACK_PALINDROMES_DEBIAN_ARCHITECTURE STREQUAL builder)
    set(host ${CPACK_PALINDROMES_DEBIAN_ARCHITECTURE})
    list(APPEND profiles cross)
  endif()
  # dpkg's variable holds them apart by spaces, its option by commas.
  string(REPLACE ";" " " profile_words "${profiles}")
  set(profile_variable)
  if(profile_words)
    set(profile_variable "DEB_BUILD_PROFILES=${profile_words}")
  endif()
  string(REPLACE ";" "," profiles "${profiles}")
  # The record is read from a status of the installed packages that a
  # clean root of the declared build holds (contents.py declared-root).
  execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/contents.py
                          declared-root --control ${tree}/debian/control --host ${host}
                          --profiles "${profile_words}" --admindir ${stage}/dpkg
                  COMMAND_ERROR_IS_FATAL ANY)
  if(CPACK_PALINDROMES_DEBIAN_ARCHITECTURE)
    # The Debian package of the build just tested, by dpkg-buildpackage
    # and debhelper (cmake/debian/rules).
    set(architecture ${CPACK_PALINDROMES_DEBIAN_ARCHITECTURE})
    set(options)
    if(profiles)
      set(options -P${profiles})
    endif()
    if(NOT architecture STREQUAL builder)
      list(APPEND options -a ${architecture})
    endif()
    execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/contents.py
                            built-using ${map}
                    OUTPUT_VARIABLE built_using OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    # The copyright, made from the link's map, refers to the licences'
    # texts where Debian keeps them.
    execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/contents.py
                            notices ${map} ${tree}/debian --licences refer
                            --version ${CPACK_PALINDROMES_VERSION}
                            --cache ${CPACK_PALINDROMES_SOURCES_CACHE}
                    COMMAND_ERROR_IS_FATAL ANY)
    set(overrides static)
    if(CPACK_PALINDROMES_STATIC_PIE)
      set(overrides static-pie)
    endif()
    file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides.${overrides}
         ${tree}/debian/palindromes.lintian-overrides)
    execute_process(COMMAND env -i ${environment}
                            PALINDROMES_BUILD=${CPACK_PALINDROMES_BINARY_DIR}
                            PALINDROMES_CONFIG=${CPACK_BUILD_CONFIG}
                            PALINDROMES_BUILT_USING=${built_using} CMAKE=${CMAKE_COMMAND}
                            dpkg-buildpackage -b --no-sign --no-pre-clean --jobs=1 ${options}
                            --buildinfo-option=--admindir=${stage}/dpkg
                    WORKING_DIRECTORY ${tree} OUTPUT_VARIABLE said ERROR_VARIABLE said
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildpackage failed (${failed}):\n${said}")
    endif()
    set(kinds deb buildinfo changes)
  else()
    # Another machine's record, of what built its archive, by dpkg as it
    # records its own builds, named as the archive names the machine.
    set(architecture ${CPACK_PALINDROMES_RECORD_NAME})
    execute_process(COMMAND env -i ${environment}
                            ${profile_variable}
                            dpkg-genbuildinfo --build=any --admindir=${stage}/dpkg
                            -O../palindromes_${CPACK_PALINDROMES_VERSION}_${architecture}.buildinfo
                    WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
    set(kinds buildinfo)
  endif()
  foreach(kind IN LISTS kinds)
    set(name palindromes_${CPACK_PALINDROMES_VERSION}_${architecture}.${kind})
    file(RENAME ${stage}/${name} ${CPACK_PACKAGE_DIRECTORY}/${name})
    list(APPEND made ${CPACK_PACKAGE_DIRECTORY}/${name})
  endforeach()
  file(REMOVE_RECURSE ${stage})
endif()

set(sums "")
foreach(path IN LISTS made)
  get_filename_component(name ${path} NAME)
  file(SHA256 ${path} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
