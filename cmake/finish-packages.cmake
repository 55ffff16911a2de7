# Run by CPack once the packages are made. Rewrites each so that its bytes
# depend only on what it holds and on the time of the sources, then writes
# SHA256SUMS beside them, in the form `sha256sum -c` reads.

# The time of the sources: SOURCE_DATE_EPOCH where the builder sets it, as
# distributions do, else the last commit's, else a fixed one (1980-01-01,
# the earliest a zip can hold); never the clock's.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CPACK_PALINDROMES_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  set(epoch 315532800)
endif()

execute_process(COMMAND ${CPACK_PALINDROMES_PYTHON}
                        ${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.py ${epoch}
                        ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)

set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 ${package} hash)
  get_filename_component(name ${package} NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
