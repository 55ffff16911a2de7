# Cross-compiles with Debian's cross compilers for an architecture that
# Debian releases for, named as Debian names it:
#   cmake -DDEB_HOST_ARCH=arm64 --toolchain cmake/debian-cross.cmake ...
# Programs are linked statically and run under qemu-user.
set(DEB_HOST_ARCH "" CACHE STRING "The Debian architecture to build for")
# The compiler checks' own projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEB_HOST_ARCH)

# The machine's row in targets.json: the GNU triplet of its compilers, what
# uname -m says there, and qemu-user's name for it.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
machine_row(row name "${DEB_HOST_ARCH}")
if(row)
  string(JSON triple ERROR_VARIABLE not_linux GET "${row}" build triplet)
endif()
if(NOT row OR not_linux)
  message(FATAL_ERROR "DEB_HOST_ARCH must name a Linux machine of cmake/targets.json, "
                      "not '${DEB_HOST_ARCH}'")
endif()
string(JSON machine GET "${row}" build uname)
string(JSON qemu GET "${row}" build qemu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${machine})

set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)

# A machine Debian 12 releases for links Debian's own C library for it,
# updated, as the native build does (libc6-dev:<arch>); the cross
# toolchain's is older, without the updates. A port, or a row that says
# why (cross_c_library), keeps the cross toolchain's.
string(JSON port ERROR_VARIABLE not_a_port GET "${row}" port)
string(JSON reason ERROR_VARIABLE no_reason GET "${row}" cross_c_library)
if(NOT port AND NOT reason)
  execute_process(COMMAND dpkg-architecture -a ${DEB_HOST_ARCH} -qDEB_HOST_MULTIARCH
                  OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(libraries /usr/lib/${multiarch})
  if(NOT EXISTS ${libraries}/libc.a)
    message(FATAL_ERROR "No ${libraries}/libc.a: install libc6-dev:${DEB_HOST_ARCH} "
                        "(.ci/packages says how)")
  endif()
  # Its start files (crt1.o, rcrt1.o) and libraries ahead of the cross
  # toolchain's; the cross toolchain's own (libstdc++, libgcc) stay.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${libraries}/ -L${libraries}")
  # And its headers, which must match the library linked. The compiler
  # searches the cross toolchain's C library headers (/usr/<triple>/include)
  # before the multiarch ones, and -isystem would come before the C++
  # headers, which must come first: so the compiler's own list, without
  # the cross toolchain's C library.
  set(languages C CXX)
  set(sources c c++)
  foreach(language source IN ZIP_LISTS languages sources)
    execute_process(COMMAND ${CMAKE_${language}_COMPILER} -x ${source} -E -v -
                    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE said
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE ".*search starts here:\n(.*)\nEnd of search list.*" "\\1"
                         said "${said}")
    string(REGEX MATCHALL "[^ \n]+" said "${said}")
    set(directories)
    foreach(directory IN LISTS said)
      file(REAL_PATH ${directory} directory)
      if(NOT directory STREQUAL "/usr/${triple}/include")
        list(APPEND directories ${directory})
      endif()
    endforeach()
    set(CMAKE_${language}_FLAGS_INIT -nostdinc)
    set(CMAKE_${language}_STANDARD_INCLUDE_DIRECTORIES ${directories})
  endforeach()
endif()

# qemu's -L finds the target's libraries all the same for a program that
# is not static.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu} -L /usr/${triple})
endif()
