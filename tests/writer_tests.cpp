// The writers against the platform's own Sleep.
#include "routines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace {

TEST(YsayWithRealSleep, FourCharactersOverASecondTakeAtLeastASecond)
{
    std::ostringstream captured;
    auto* const previous = std::cout.rdbuf(captured.rdbuf());
    auto const start = std::chrono::steady_clock::now();
    ysay("abcd", 1.0, false);
    auto const elapsed = std::chrono::steady_clock::now() - start;
    std::cout.rdbuf(previous);

    EXPECT_EQ(captured.str(), "abcd");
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
    std::ostringstream captured;
    auto* const previous = std::cout.rdbuf(captured.rdbuf());
    static_cast<void>(please());
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str(), "");
}

} // namespace
