# Pauses are the whole milliseconds that IEEE double arithmetic gives, on
# every machine. Where the compiler computes doubles in wider registers (the
# x87, the m68k's unit), the runtime has each result rounded once to a double
# (platform/runtime.cpp). 32-bit x86 computes them with SSE2 all the same,
# whose arithmetic is the double's own, and asks for a Pentium 4 or later.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$" AND NOT MSVC)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msse2;-mfpmath=sse>")
endif()
