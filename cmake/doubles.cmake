# Pauses are the whole milliseconds that IEEE double arithmetic gives, on
# every machine. 32-bit x86 would otherwise compute in the x87's wider
# registers and truncate, say, 289.99999999999998 where a double holds 290;
# SSE2's arithmetic is the double's own, and it asks for a Pentium 4 or later.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$" AND NOT MSVC)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msse2;-mfpmath=sse>")
endif()
