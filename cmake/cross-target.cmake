# For the toolchain files, once they have set `triple`: the target's headers
# and libraries under /usr/<triple>, as Debian's cross packages put them, and
# the build machine's programs. Every program built is static
# (static-linking.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
