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

# qemu's -L finds the target's libraries all the same for a program that
# is not static.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu} -L /usr/${triple})
endif()
