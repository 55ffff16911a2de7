# Run by CPack once the packages are made. Rewrites each so that its bytes
# depend only on what it holds and on the time of the sources, then writes
# SHA256SUMS beside them, in the form `sha256sum -c` reads.

# A source package (make package_source) is left as CPack makes it: a
# release is its binary packages, and its sources are the commit's.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  return()
endif()

# The folder the packages go to; CPack works in another (package-contents.cmake).
set(CPACK_PACKAGE_DIRECTORY ${CPACK_OUTPUT_FILE_PREFIX})

if(NOT CPACK_PALINDROMES_PYTHON)
  message(FATAL_ERROR "Making the packages needs Python 3, which the build did not find "
                      "(Debian: python3); install it and configure again.")
endif()
# A .deb's Built-Using comes from the map of the program's link; with
# several configurations, of the one packaged.
set(link_map)
if(CPACK_PALINDROMES_BINARY_DIR)
  if(CPACK_PALINDROMES_MULTI_CONFIG)
    set(map ${CPACK_PALINDROMES_BINARY_DIR}/palindromes-${CPACK_BUILD_CONFIG}.map)
  else()
    set(map ${CPACK_PALINDROMES_BINARY_DIR}/palindromes.map)
  endif()
  set(link_map --link-map ${map})
endif()
execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON}
                        ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.py ${link_map}
                        ${CPACK_PALINDROMES_SOURCE_DIR} ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)

# CPack runs this for each kind of package, so the sums are of every package
# of this build: those just made, some still in CPack's working folder, and
# those already beside them.
set(made)
foreach(name IN ITEMS ${CPACK_PACKAGE_FILE_NAME}.tar.gz ${CPACK_PACKAGE_FILE_NAME}.zip
                      ${CPACK_DEBIAN_FILE_NAME})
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

# Beside the packages, what a release carries with them (contents.py): the
# record of what built them, and the sources that relinking the program
# needs. They are summed with the packages.
if(link_map)
  execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON}
                          ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.py
                          --time ${CPACK_PALINDROMES_SOURCE_DIR}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  # Each value of a list as an option of its own: --tool A --tool B.
  set(options)
  function(add_each option)
    foreach(value IN LISTS ARGN)
      list(APPEND options ${option} ${value})
    endforeach()
    set(options ${options} PARENT_SCOPE)
  endfunction()
  add_each(--tool ${CPACK_PALINDROMES_TOOLS})
  add_each(--package ${made})
  add_each(--compiled ${CPACK_PALINDROMES_COMPILED})
  add_each(--environment ${CPACK_PALINDROMES_ENVIRONMENT})
  if(CPACK_PALINDROMES_COMMIT)
    list(APPEND options --commit ${CPACK_PALINDROMES_COMMIT})
  endif()
  execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/contents.py
                          release ${map} ${CPACK_PACKAGE_DIRECTORY}
                          --name ${CPACK_PALINDROMES_RECORD_NAME}
                          --version ${CPACK_PALINDROMES_VERSION}
                          --cache ${CPACK_PALINDROMES_SOURCES_CACHE}
                          --tree ${CPACK_PALINDROMES_SOURCE_DIR} --epoch ${epoch}
                          --make-program ${CPACK_PALINDROMES_MAKE_PROGRAM} ${options}
                  OUTPUT_VARIABLE beside COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" beside "${beside}")
  foreach(name IN LISTS beside)
    if(name)
      list(APPEND made ${CPACK_PACKAGE_DIRECTORY}/${name})
    endif()
  endforeach()
endif()

set(sums "")
foreach(path IN LISTS made)
  get_filename_component(name ${path} NAME)
  file(SHA256 ${path} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
