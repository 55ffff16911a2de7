// The writers against the platform's own Sleep, and that Sleep itself.
#include "captured_output.h"
#include "routines.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#ifndef _WIN32
#include <ctime>
#endif

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// Processor time of the whole process, user and system.
nanoseconds processor_time()
{
#ifdef _WIN32
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto const ticks = [](FILETIME t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return nanoseconds((ticks(kernel) + ticks(user)) * 100);
#else
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
#endif
}

TEST(PlatformSleep, OneMillisecondTakesAtLeastOne)
{
    auto const start = steady_clock::now();
    Sleep(1);
    EXPECT_GE(steady_clock::now() - start, milliseconds(1));
}

TEST(PlatformSleep, WithoutEndSleepsInsteadOfSpinning)
{
    // Outlives the test, as the thread does.
    static std::atomic<bool> woke{false};
    std::thread([] {
        Sleep(0xFFFFFFFF);
        woke = true;
    }).detach();
    auto const before = processor_time();
    std::this_thread::sleep_for(milliseconds(500));
    // A spinning wait would take a good share of a core in this time.
    EXPECT_LT(processor_time() - before, milliseconds(50));
    EXPECT_FALSE(woke);
}

TEST(YsayWithRealSleep, FourCharactersOverASecondTakeAtLeastASecond)
{
    CapturedOutput captured;
    auto const start = std::chrono::steady_clock::now();
    ysay("abcd", 1.0, false);
    auto const elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(captured.text(), "abcd");
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
}

TEST(Please, ReturnsTheFixedText)
{
    std::string const text = please();
    EXPECT_EQ(text, "114514");
    EXPECT_EQ(text.length(), 6U);
}

TEST(Please, ReturnsANewStringEachCall)
{
    std::string first = please();
    std::string second = please();
    EXPECT_NE(first.data(), second.data());
    first[0] = '9';
    EXPECT_EQ(second, "114514");
    EXPECT_EQ(please(), "114514");
}

TEST(Please, WritesNothing)
{
    CapturedOutput captured;
    static_cast<void>(please());
    EXPECT_EQ(captured.text(), "");
}

} // namespace
