// Stands in, off Windows, for the one part of the Windows API the program
// uses: Sleep, with its unsigned 32-bit millisecond count.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;

// Suspends the calling thread for the given milliseconds; 0 only yields,
// and 0xFFFFFFFF waits without end.
void Sleep(DWORD milliseconds);
