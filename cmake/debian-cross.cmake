# Cross-compiles with Debian's cross compilers for an architecture that
# Debian releases for, named as Debian names it:
#   cmake -DDEB_HOST_ARCH=arm64 --toolchain cmake/debian-cross.cmake ...
# Programs are linked statically and run under qemu-user.
set(DEB_HOST_ARCH "" CACHE STRING "The Debian architecture to build for")
# The compiler checks' own projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEB_HOST_ARCH)

# Debian's name, the GNU triplet of its compilers, what uname -m says there,
# and qemu-user's name for it.
set(architectures
    "arm64 aarch64-linux-gnu aarch64 aarch64"
    "armhf arm-linux-gnueabihf armv7l arm"
    "i386 i686-linux-gnu i686 i386"
    "ppc64el powerpc64le-linux-gnu ppc64le ppc64le"
    "riscv64 riscv64-linux-gnu riscv64 riscv64"
    "s390x s390x-linux-gnu s390x s390x"
    "armel arm-linux-gnueabi armv5tel arm"
    "mips64el mips64el-linux-gnuabi64 mips64 mips64el"
    "m68k m68k-linux-gnu m68k m68k"
    "powerpc powerpc-linux-gnu ppc ppc"
    "ppc64 powerpc64-linux-gnu ppc64 ppc64"
    "hppa hppa-linux-gnu parisc hppa"
    "sparc64 sparc64-linux-gnu sparc64 sparc64")
set(known)
foreach(row IN LISTS architectures)
  string(REPLACE " " ";" row "${row}")
  list(GET row 0 name)
  list(APPEND known ${name})
  if(name STREQUAL DEB_HOST_ARCH)
    list(GET row 1 triple)
    list(GET row 2 machine)
    list(GET row 3 qemu)
  endif()
endforeach()
if(NOT triple)
  message(FATAL_ERROR "DEB_HOST_ARCH must be one of: ${known}")
endif()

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
