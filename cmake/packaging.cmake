# Installed and packaged: on Windows the program and its README side by
# side, as a download unpacks; elsewhere the usual tree, with the manual
# page, and for a Debian machine a .deb too. The packages land in packages/,
# with SHA256SUMS beside them.
include(GNUInstallDirs)
if(WIN32)
  install(TARGETS palindromes RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(PALINDROMES_NOTICES_FOLDER .)
  set(PALINDROMES_NOTICES_SUFFIX .txt)
  set(CPACK_GENERATOR ZIP)
  # x64 and ARM64 programs each have a package of their own, named as the
  # machine's row in targets.json is.
  include(targets)
  machine_row(row build windows ${PALINDROMES_WINDOWS_MACHINE})
  string(JSON CPACK_SYSTEM_NAME GET "${row}" name)
else()
  install(TARGETS palindromes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  install(FILES palindromes.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
  set(PALINDROMES_NOTICES_FOLDER ${CMAKE_INSTALL_DOCDIR})
  set(PALINDROMES_NOTICES_SUFFIX "")
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR} CPACK_SYSTEM_NAME)
endif()
set(CPACK_STRIP_FILES ON)
if(NOT WIN32 AND CMAKE_STRIP MATCHES "llvm-strip")
  # Clang's builds pick llvm-strip, which refuses a static glibc program;
  # binutils' strip, whose linker made it, does not.
  find_program(BINUTILS_STRIP NAMES strip)
  if(BINUTILS_STRIP)
    set(CMAKE_STRIP ${BINUTILS_STRIP} CACHE FILEPATH "strip" FORCE)
  endif()
endif()
if(NOT WIN32 AND CMAKE_STRIP)
  # An ELF program is stripped as dh_strip strips the .deb's, by the same
  # strip: its symbols, .comment, and a section named .note exactly. The
  # .note.* sections stay, as there: most lie in loaded segments, and the
  # kernel reads .note.gnu.property. Every package holds this one program.
  set(debian_strip ${PROJECT_BINARY_DIR}/debian-strip.sh)
  file(CONFIGURE OUTPUT ${debian_strip} @ONLY CONTENT
       "#!/bin/sh\nexec \"@CMAKE_STRIP@\" --remove-section=.comment --remove-section=.note \"$@\"\n")
  file(CHMOD ${debian_strip} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The install rules take the strip this directory names, over the cache's.
  set(CMAKE_STRIP ${debian_strip})
  unset(debian_strip)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PALINDROMES_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-contents.cmake)
# The same packages from any build of the same sources, by anyone, anywhere,
# at any time: CPack's archives record who made them, when, and in what order
# the folder listed its files, so they are rewritten once made.
# Only a package needs Python, so a build of the program alone does not.
# The record names python3 of Build-Depends, which a Python of no package
# (one of pyenv's) is not: the system's own comes first.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python that packaging runs")
endif()
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(CPACK_PALINDROMES_PYTHON ${Python3_EXECUTABLE})
endif()
set(CPACK_PALINDROMES_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The build profiles by which Build-Depends names what this build needs
# beside g++ (cmake/debian/control): the preset's own, and that of the
# compiler row of targets.json that is the preset's, else of the one whose
# compiler this build runs; Windows' preset's.
file(READ ${CMAKE_CURRENT_LIST_DIR}/targets.json table)
string(JSON compilers GET "${table}" compilers)
string(JSON count LENGTH "${compilers}")
math(EXPR last "${count} - 1")
get_filename_component(cxx "${CMAKE_CXX_COMPILER}" NAME)
set(profile)
foreach(index RANGE ${last})
  string(JSON preset ERROR_VARIABLE no_preset GET "${compilers}" ${index} preset)
  string(JSON runs ERROR_VARIABLE no_cxx GET "${compilers}" ${index} cxx)
  if(NOT no_preset AND (preset STREQUAL PALINDROMES_PRESET OR
                        (NOT profile AND NOT no_cxx AND runs STREQUAL cxx)))
    set(profile ${preset})
  endif()
endforeach()
if(WIN32)
  string(JSON profile GET "${row}" preset)
endif()
set(CPACK_PALINDROMES_PROFILE)
foreach(name IN LISTS PALINDROMES_PRESET profile)
  list(APPEND CPACK_PALINDROMES_PROFILE pkg.palindromes.${name})
endforeach()
list(REMOVE_DUPLICATES CPACK_PALINDROMES_PROFILE)
foreach(name IN ITEMS table compilers count last cxx profile index preset no_preset runs no_cxx
                      name)
  unset(${name})
endforeach()
# Every package carries the notices of what the program contains, which
# dpkg finds, so there are none without it; the program and its tests are
# made all the same.
if(NOT MSVC)
  find_program(PALINDROMES_DPKG_QUERY dpkg-query)
  if(NOT PALINDROMES_DPKG_QUERY)
    set(PALINDROMES_UNPACKAGED
        "Without dpkg, no packages and no install: each carries the notices that dpkg finds")
    message(STATUS ${PALINDROMES_UNPACKAGED})
    set(CPACK_PALINDROMES_UNPACKAGED ${PALINDROMES_UNPACKAGED})
    # CPack reads its properties file before it makes any package; this one
    # has it make none.
    set(CPACK_PROPERTIES_FILE ${CMAKE_CURRENT_LIST_DIR}/unpackaged.cmake)
  endif()
endif()

# The commit the tree is, which the release's source archive is made from:
# git's HEAD in a checkout, configured again as HEAD moves; else the one the
# source archive names in its COMMIT; else, in a tree that git archive made,
# the one git filled into cmake/archived-commit (contents.py).
set(PALINDROMES_COMMIT "")
set(PALINDROMES_ARCHIVED OFF)
if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                            ${GIT_EXECUTABLE} rev-parse HEAD --git-path HEAD --symbolic-full-name HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE said
                    RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" said "${said}")
    if(NOT failed)
      list(POP_FRONT said PALINDROMES_COMMIT head branch)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${GIT_EXECUTABLE} rev-parse
                            --git-path ${branch} --git-path packed-refs
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE refs
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" refs "${refs}")
    foreach(file IN LISTS head refs)
      get_filename_component(file ${file} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
      if(EXISTS ${file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
      endif()
    endforeach()
    unset(said)
    unset(failed)
    unset(head)
    unset(branch)
    unset(refs)
  endif()
else()
  foreach(file IN ITEMS COMMIT cmake/archived-commit)
    if(NOT PALINDROMES_COMMIT AND EXISTS ${PROJECT_SOURCE_DIR}/${file})
      file(STRINGS ${PROJECT_SOURCE_DIR}/${file} PALINDROMES_COMMIT LIMIT_COUNT 1
           REGEX "^commit [0-9a-f]+$")
      string(REPLACE "commit " "" PALINDROMES_COMMIT "${PALINDROMES_COMMIT}")
      if(PALINDROMES_COMMIT AND file STREQUAL "cmake/archived-commit")
        # git checks that the tree is still the commit's (contents.py).
        set(PALINDROMES_ARCHIVED ON)
        find_package(Git QUIET)
      endif()
    endif()
  endforeach()
endif()
set(CPACK_PALINDROMES_COMMIT ${PALINDROMES_COMMIT})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/finish-packages.cmake)

# What the program contains from others, the terms that come with it, and
# the record of what built it, are found from the map of its link
# (contents.py, docs/terms.md); with several configurations, each has its
# own, named for it. MSVC's linker writes no such map.
if(NOT MSVC)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(link_map "${PROJECT_BINARY_DIR}/palindromes.map")
  if(multi_config)
    set(link_map "${PROJECT_BINARY_DIR}/palindromes-<CONFIG>.map")
  endif()
  # Packaging reads it by its configuration's name; the build, by $<CONFIG>.
  set(CPACK_PALINDROMES_LINK_MAP ${link_map})
  string(REPLACE "<CONFIG>" "$<CONFIG>" PALINDROMES_LINK_MAP "${link_map}")
  unset(link_map)
  unset(multi_config)
  target_link_options(palindromes PRIVATE "LINKER:-Map=${PALINDROMES_LINK_MAP}")
  # The flags CMake took from the environment, which it reads at the first
  # configure alone; the record names them.
  if(NOT DEFINED CACHE{PALINDROMES_CONFIGURE_ENVIRONMENT})
    set(environment)
    foreach(name IN ITEMS CXXFLAGS LDFLAGS)
      if(DEFINED ENV{${name}})
        list(APPEND environment "${name}=$ENV{${name}}")
      endif()
    endforeach()
    set(PALINDROMES_CONFIGURE_ENVIRONMENT "${environment}" CACHE INTERNAL
        "The flags the first configure read from the environment")
    unset(environment)
  endif()
  set(CPACK_PALINDROMES_ENVIRONMENT "${PALINDROMES_CONFIGURE_ENVIRONMENT}")
  # The C library's sources, which a release carries, are fetched once into
  # a folder that every build of the tree shares, by a target of their own:
  # the one step that needs the network. Packaging takes them from there.
  set(PALINDROMES_SOURCES_CACHE ${PROJECT_SOURCE_DIR}/build/sources CACHE PATH
      "Where the target 'sources' keeps the sources of Debian's packages that a release carries")
  set(CPACK_PALINDROMES_SOURCES_CACHE ${PALINDROMES_SOURCES_CACHE})
  if(Python3_Interpreter_FOUND)
    add_custom_target(sources
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/contents.py fetch
              ${PALINDROMES_LINK_MAP} --cache ${PALINDROMES_SOURCES_CACHE}
      COMMENT "Fetching the sources that a release carries from Debian's archive"
      USES_TERMINAL VERBATIM)
    add_dependencies(sources palindromes)
  endif()
  set(CPACK_PALINDROMES_RECORD_NAME ${CPACK_SYSTEM_NAME})
  set(CPACK_PALINDROMES_VERSION ${PROJECT_VERSION})
endif()

# install_notices(COMPONENT FOLDER copy|refer SUFFIX): writes the copyright
# file into FOLDER as the component installs it, with the licences' texts
# copied beside it, or referred to where Debian keeps them. Each value goes
# into the install script as a bracket argument, which holds any path as it
# is, spaces and all; the map's is a generator expression, one to a
# configuration.
function(install_notices component folder licences suffix)
  if(PALINDROMES_UNPACKAGED)
    # Said whole on a line of its own, which an error's message is not.
    install(CODE "message(NOTICE [==[${PALINDROMES_UNPACKAGED}]==])
      message(FATAL_ERROR \"The install is not whole without the notices\")"
            COMPONENT ${component} ${ARGN})
    return()
  endif()
  install(CODE "
    set(python [==[${Python3_EXECUTABLE}]==])
    if(NOT python)
      message(FATAL_ERROR \"The notices of what the program contains need Python 3, \"
                          \"which the build did not find\")
    endif()
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
    execute_process(COMMAND \"\${python}\" [==[${PROJECT_SOURCE_DIR}/cmake/contents.py]==]
                            notices [==[${PALINDROMES_LINK_MAP}]==] \"\${folder}\"
                            --licences ${licences} --suffix [==[${suffix}]==]
                            --version ${PROJECT_VERSION} --cache [==[${PALINDROMES_SOURCES_CACHE}]==]
                    COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB texts \"\${folder}/licences/*\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${folder}/copyright${suffix}\" \${texts})
    " COMPONENT ${component} ${ARGN})
endfunction()
if(NOT MSVC)
  # Every install carries them, as every package does.
  install_notices(notices ${PALINDROMES_NOTICES_FOLDER} copy "${PALINDROMES_NOTICES_SUFFIX}")
endif()
if(NOT WIN32)
  include(debian-package)
endif()
include(CPack)
