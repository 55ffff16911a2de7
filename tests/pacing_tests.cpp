// The writers' pauses, checked without waiting: this Sleep replaces the
// platform's at link time and records each pause with what the output had
// shown by then.
#include "routines.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Keeps what is written until the stream is flushed, as a terminal's or a
// pipe's buffer would; `shown` is what a reader would have had.
class Screen : public std::streambuf {
public:
    std::string shown;
    std::string pending;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending += traits_type::to_char_type(c);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(char const* s, std::streamsize n) override
    {
        pending.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override
    {
        shown += pending;
        pending.clear();
        return 0;
    }
};

struct Pause {
    DWORD ms;
    std::string shown;
};

// What the Sleep linked in for the platform's records into; it has no other
// way to reach the test. NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
Screen* screen = nullptr;
std::vector<Pause> pauses;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

} // namespace

void Sleep(DWORD milliseconds)
{
    pauses.push_back({milliseconds, screen != nullptr ? screen->shown : std::string()});
}

namespace {

using Writer = void (*)(std::string, double, bool);

constexpr DWORD longest = 4294967294U; // one short of Sleep's wait without end
constexpr double infinity = std::numeric_limits<double>::infinity();
double const nan = std::nan("");

struct Case {
    char const* name;
    Writer writer;
    std::string text;
    double seconds;
    bool newline;
    std::vector<DWORD> expected;
};

void PrintTo(Case const& c, std::ostream* os)
{
    *os << c.name;
}

class Pacing : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        pauses.clear();
        screen = &output;
        previous = std::cout.rdbuf(&output);
    }
    void TearDown() override
    {
        std::cout.rdbuf(previous);
        screen = nullptr;
    }

    // The cases use these, as a fixture's members are meant to be used.
    // NOLINTBEGIN(cppcoreguidelines-non-private-member-variables-in-classes)
    Screen output;
    std::streambuf* previous = nullptr;
    // NOLINTEND(cppcoreguidelines-non-private-member-variables-in-classes)
};

std::vector<DWORD> lengths(std::vector<Pause> const& recorded)
{
    std::vector<DWORD> ms;
    ms.reserve(recorded.size());
    for (auto const& p : recorded) {
        ms.push_back(p.ms);
    }
    return ms;
}

TEST_P(Pacing, PausesAsLongAndWhenExpected)
{
    Case const& c = GetParam();
    c.writer(c.text, c.seconds, c.newline);

    EXPECT_EQ(lengths(pauses), c.expected);
    // All of the text has been flushed; the closing newline is written plainly.
    EXPECT_EQ(output.shown, c.text);
    EXPECT_EQ(output.pending, c.newline ? "\n" : "");
    // Before each pause the text so far has reached the output: all of it
    // for say, one more character each time for ysay.
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        std::string const before = c.writer == say ? c.text : c.text.substr(0, i + 1);
        EXPECT_EQ(pauses[i].shown, before) << "pause " << i;
    }
}

std::string case_name(testing::TestParamInfo<Case> const& info)
{
    return info.param.name;
}

std::vector<DWORD> times(std::size_t n, DWORD ms)
{
    return std::vector<DWORD>(n, ms);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Pacing,
    testing::Values(Case{"say_empty_text_half_second", say, "", 0.5, true, {500}},
                    Case{"say_zero_seconds", say, "hello", 0.0, true, {0}},
                    Case{"say_truncates_toward_zero", say, "x", 0.0129, false, {12}},
                    Case{"say_one_millisecond", say, "x", 0.001, false, {1}},
                    // 0.29 is a little under, and 1000 times it a little
                    // under 290, which a double rounds up to 290 itself:
                    // truncated from a wider register, it would be 289.
                    Case{"say_truncates_the_double", say, "x", 0.29, false, {290}},
                    Case{"say_negative_is_no_pause", say, "x", -1.0, true, {0}},
                    Case{"say_nan_is_no_pause", say, "x", nan, false, {0}},
                    Case{"say_just_below_longest", say, "x", 4294967.2935, false, {longest - 1}},
                    Case{"say_longest_is_held", say, "x", 4294967.294, false, {longest}},
                    Case{"say_beyond_longest_is_held", say, "x", 5e6, false, {longest}},
                    Case{"say_infinity_is_held", say, "x", infinity, false, {longest}},
                    Case{"ysay_four_over_one_second", ysay, "abcd", 1.0, false, times(4, 250)},
                    Case{"ysay_three_truncate_each", ysay, "abc", 1.0, true, times(3, 333)},
                    // 870, as a double, over 3, not 869.99... over 3.
                    Case{"ysay_divides_the_double", ysay, "abc", 0.87, false, times(3, 290)},
                    // 67108854.999999996 over 8189 lies just below the midpoint
                    // between two doubles under 8195: rounded to 64 bits first,
                    // then to a double, the share would be 8195.
                    Case{"ysay_divides_in_one_rounding", ysay, std::string(8189, '.'),
                         67108.854999999996, false, times(8189, 8194)},
                    Case{"ysay_empty_text_never_pauses", ysay, "", 2.0, true, {}},
                    Case{"ysay_zero_seconds", ysay, "ab", 0.0, false, times(2, 0)},
                    Case{"ysay_share_below_a_millisecond", ysay, std::string(1001, '.'), 1.0, false,
                         times(1001, 0)},
                    Case{"ysay_negative_is_no_pause", ysay, "ab", -infinity, true, times(2, 0)},
                    Case{"ysay_nan_is_no_pause", ysay, "ab", nan, false, times(2, 0)},
                    Case{"ysay_share_beyond_longest_is_held", ysay, "ab", 1e10, false,
                         times(2, longest)}),
    case_name);

} // namespace
