// The writers against the platform's own Sleep.
#include "captured_output.h"
#include "routines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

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
    EXPECT_EQ(text.length(), 6u);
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
