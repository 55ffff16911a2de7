// The writers against the platform's own Sleep, and that Sleep itself.
#include "captured_output.h"
#include "routines.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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

// Windows' Sleep may end up to one tick of the system timer early, a tick
// being at most the default 15.625 ms should the runtime's request for a
// finer one be refused; the stand-in never ends early.
constexpr std::chrono::microseconds default_tick{15625};
#ifdef _WIN32
constexpr auto early_by = default_tick;
#else
constexpr std::chrono::microseconds early_by{0};

TEST(StandInSleep, OneMillisecondTakesAtLeastOne)
{
    auto const start = steady_clock::now();
    Sleep(1);
    EXPECT_GE(steady_clock::now() - start, milliseconds(1));
}
#endif

TEST(PlatformSleep, ZeroReturnsAtOnce)
{
    // Waited for in a thread of its own, so that a Sleep(0) that never
    // returns fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([done] {
        Sleep(0);
        done->set_value();
    }).detach();
    EXPECT_EQ(returned.wait_for(std::chrono::seconds(10)), std::future_status::ready);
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

TEST(YsayWithRealSleep, FourCharactersOverASecondTakeASecond)
{
    auto const start = steady_clock::now();
    Written const written = written_by([] { ysay("abcd", 1.0, false); });
    auto const elapsed = steady_clock::now() - start;

    EXPECT_EQ(written.out, "abcd");
    EXPECT_EQ(written.err, "");
    EXPECT_GE(elapsed, milliseconds(1000) - 4 * early_by);
    // Each pause may end up to two default ticks late, and a busy machine may
    // hold the test back a second more; pauses four times too long take 4 s.
    EXPECT_LT(elapsed, milliseconds(2000) + 4 * 2 * default_tick);
}

TEST(Please, ReturnsTheFixedText)
{
    std::string const text = please();
    EXPECT_EQ(text, "114514");
    EXPECT_EQ(text.length(), 6U);
}

TEST(Please, WritesNothing)
{
    Written const written = written_by([] { static_cast<void>(please()); });
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "");
}

} // namespace
