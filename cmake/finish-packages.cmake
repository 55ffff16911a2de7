# Run by CPack once the packages are made. Rewrites each so that its bytes
# depend only on what it holds and on the time of the sources, then writes
# SHA256SUMS beside them, in the form `sha256sum -c` reads.

# A source package (make package_source) is left as CPack makes it: a
# release is its binary packages, and its sources are the commit's.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  return()
endif()

if(NOT CPACK_PALINDROMES_PYTHON)
  message(FATAL_ERROR "Making the packages needs Python 3, which the build did not find "
                      "(Debian: python3); install it and configure again.")
endif()
execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON}
                        ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.py
                        ${CPACK_PALINDROMES_SOURCE_DIR} ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)

set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 ${package} hash)
  get_filename_component(name ${package} NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
