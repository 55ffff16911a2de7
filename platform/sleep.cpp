/*
 * Carries out Sleep with std::this_thread, looping over day-long sleeps for the endless count
 * because sleep_for takes only finite durations.
 */
#include <windows.h>

#include <chrono>
#include <thread>

void Sleep(DWORD milliseconds)
{
    constexpr DWORD forever = 0xFFFFFFFF;
    if (milliseconds == forever) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
