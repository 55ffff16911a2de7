# `cmake --install` of the build into a prefix of its own, as a user installs
# it by hand: the copyright file stands beside the README, and names what the
# program contains (NAMES).
#   cmake -D BUILD=DIR -D CONFIG=C -D PREFIX=DIR -D DOCS=FOLDER -D COPYRIGHT=NAME
#         -D NAMES=TEXT -P installed.cmake
file(REMOVE_RECURSE "${PREFIX}")
set(config)
if(CONFIG)
  set(config --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" ${config}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()
set(docs "${PREFIX}/${DOCS}")
foreach(name IN ITEMS README.md ${COPYRIGHT})
  if(NOT EXISTS "${docs}/${name}")
    message(FATAL_ERROR "The install has no ${DOCS}/${name}")
  endif()
endforeach()
file(READ "${docs}/${COPYRIGHT}" text)
string(FIND "${text}" "${NAMES}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The install's ${DOCS}/${COPYRIGHT} does not name ${NAMES}")
endif()
message(STATUS "The install's ${DOCS}/${COPYRIGHT} names ${NAMES}")
