# For the toolchain files, once they have set `triple`: the target's headers
# and libraries under /usr/<triple>, as Debian's cross packages put them, and
# the build machine's programs. Everything is linked statically, so that
# every program built here, tests included, runs on the target, or under its
# emulator, without the toolchain's libraries.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
