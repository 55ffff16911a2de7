#include "captured_output.h"
#include "routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every int whose digits, sign aside, read the same backwards: built by
// mirroring each possible first half, so it shares nothing with a reversal.
std::vector<std::int64_t> const& palindromes()
{
    static std::vector<std::int64_t> const all = [] {
        // Zero is seeded by hand: each half starts with a nonzero digit, so the loop never yields
        // it, and pushing value and -value would list it twice.
        std::vector<std::int64_t> found{0};
        for (int length = 1; length <= 10; ++length) {
            int const half = (length + 1) / 2;
            std::int64_t first = 1;
            for (int i = 1; i < half; ++i) {
                first *= 10;
            }
            for (std::int64_t h = first; h < first * 10; ++h) {
                std::string digits = std::to_string(h);
                // An odd length leaves the middle digit out of the mirror: for length 3, 12 gives
                // "12" + "1" = 121; for length 4, "12" + "21" = 1221.
                std::string mirror(digits.rbegin() + (length % 2), digits.rend());
                std::int64_t const value = std::stoll(digits + mirror);
                // Five-digit halves reach 99999, which gives 9999999999, hence the 64-bit value.
                // INT_MIN needs no case of its own, as 2147483648 is no palindrome.
                if (value <= INT_MAX) {
                    found.push_back(value);
                    found.push_back(-value);
                }
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }();
    return all;
}

bool is_palindrome(std::int64_t n)
{
    return std::binary_search(palindromes().begin(), palindromes().end(), n);
}

bool is_prime(std::int64_t n)
{
    if (n < 2) {
        return false;
    }
    // A 64-bit d matters for the largest ints: near INT_MAX the loop ends at 46341, whose square,
    // 2147488281, overflows an int.
    for (std::int64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

// Sum of the divisors below n, pairing d with n / d.
std::int64_t proper_divisor_sum(std::int64_t n)
{
    if (n < 2) {
        return 0;
    }
    // Counting 1 up front and starting d at 2 keeps n itself, the partner of 1, out: 28 gives 1 +
    // 2 + 14 + 4 + 7 = 28.
    std::int64_t sum = 1;
    for (std::int64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            sum += d;
            // A square root is its own partner and must count once: for 36, d = 6 adds 6, not 12.
            if (d != n / d) {
                sum += n / d;
            }
        }
    }
    return sum;
}

TEST(PalindromeOracle, HoldsTheKnownCounts)
{
    // 9 of one digit, 9 of two, 90 of three and four, 900 of five and six...
    auto const non_negative = std::count_if(palindromes().begin(), palindromes().end(),
                                            [](std::int64_t v) { return v >= 0; });
    // The leading 1 is zero itself. The last term counts the halves 10000 to 21474, since 21475
    // would give 2147557412, past INT_MAX.
    EXPECT_EQ(non_negative, 1 + 9 + 9 + 90 + 90 + 900 + 900 + 9000 + 9000 + 90000 + 11475);
    EXPECT_TRUE(is_palindrome(2147447412));
    EXPECT_FALSE(is_palindrome(2147483647));
}

struct Case {
    int n;
    bool expected;
};

void PrintTo(Case const& c, std::ostream* os)
{
    *os << c.n << (c.expected ? " is accepted" : " is refused");
}

// Names a case for the test list, e.g. "minus121_true".
std::string case_name(testing::TestParamInfo<Case> const& info)
{
    // Widened before negating, since -INT_MIN does not fit an int. The sign becomes a word because
    // GoogleTest allows no '-' in a test's name.
    std::int64_t const n = info.param.n;
    return (n < 0 ? "minus" + std::to_string(-n) : std::to_string(n)) +
           (info.param.expected ? "_true" : "_false");
}

std::string int_name(testing::TestParamInfo<int> const& info)
{
    return std::to_string(info.param);
}

class Huiwenshu : public testing::TestWithParam<Case> {};

TEST_P(Huiwenshu, GivesTheExpectedAnswer)
{
    EXPECT_EQ(huiwenshu(GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, Huiwenshu,
                         testing::Values(Case{0, true}, Case{7, true}, Case{-7, true},
                                         Case{101, true}, Case{121, true}, Case{999, true},
                                         Case{-121, true}, Case{10, false}, Case{12, false},
                                         Case{100, false}, Case{1000, false}, Case{INT_MAX, false},
                                         Case{INT_MIN, false}, Case{2147447412, true},
                                         Case{-2147447412, true},
                                         // Reversals that leave the 32-bit range.
                                         Case{1000000009, false}, Case{-1000000009, false},
                                         Case{1999999999, false}, Case{2147483641, false}),
                         case_name);

// Compares huiwenshu with the oracle over [lo, hi], in parallel chunks.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a range reads as lo, hi
std::vector<std::int64_t> palindrome_mismatches(std::int64_t lo, std::int64_t hi,
                                                std::int64_t stride)
{
    // Built once, before the threads start, so that they share it without
    // waiting on a static's guard: under qemu-m68k a test racing to build it
    // has hung.
    auto const& known = palindromes();
    unsigned const workers = std::max(1U, std::thread::hardware_concurrency());
    std::int64_t const chunks = static_cast<std::int64_t>(workers) * 16;
    std::int64_t const span = (hi - lo) / chunks + 1;
    std::vector<std::vector<std::int64_t>> wrong(static_cast<std::size_t>(chunks));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (std::int64_t c = w; c < chunks; c += workers) {
                std::int64_t const first = lo + c * span;
                std::int64_t const last = std::min(hi, first + span - 1);
                auto next = std::lower_bound(known.begin(), known.end(), first);
                auto& out = wrong[static_cast<std::size_t>(c)];
                for (std::int64_t x = first; x <= last; x += stride) {
                    while (next != known.end() && *next < x) {
                        ++next;
                    }
                    bool const expected = next != known.end() && *next == x;
                    if (huiwenshu(static_cast<int>(x)) != expected && out.size() < 10) {
                        out.push_back(x);
                    }
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::vector<std::int64_t> all;
    for (auto const& w : wrong) {
        all.insert(all.end(), w.begin(), w.end());
    }
    return all;
}

#ifdef PALINDROMES_EXHAUSTIVE
TEST(HuiwenshuAgainstOracle, EveryInt)
{
    EXPECT_EQ(palindrome_mismatches(INT_MIN, INT_MAX, 1), std::vector<std::int64_t>{});
}
#else
TEST(HuiwenshuAgainstOracle, SampledInts)
{
    EXPECT_EQ(palindrome_mismatches(-1000000, 1000000, 1), std::vector<std::int64_t>{});
    // An odd stride visits every last digit and every length.
    EXPECT_EQ(palindrome_mismatches(INT_MIN, INT_MAX, 9973), std::vector<std::int64_t>{});
}
#endif

TEST(HuiwenshuAgainstOracle, EveryPalindromeAndItsNeighbours)
{
    for (std::int64_t p : palindromes()) {
        for (std::int64_t x = std::max<std::int64_t>(INT_MIN, p - 1);
             x <= std::min<std::int64_t>(INT_MAX, p + 1); ++x) {
            ASSERT_EQ(huiwenshu(static_cast<int>(x)), is_palindrome(x)) << x;
        }
    }
}

TEST(ZhishuAgainstSieve, EveryIntUpToTenThousand)
{
    int const top = 10000;
    std::vector<bool> composite(top + 1, false);
    for (int p = 2; p * p <= top; ++p) {
        // Starting at p * p is enough, because a smaller multiple has a smaller factor that has
        // already marked it: 15 is marked by 3 before 5 starts at 25.
        for (int m = p * p; m <= top; m += p) {
            composite[static_cast<std::size_t>(m)] = true;
        }
    }
    for (int n = 3; n <= top; ++n) {
        ASSERT_EQ(zhishu(n), !composite[static_cast<std::size_t>(n)]) << n;
    }
}

class Zhishu : public testing::TestWithParam<Case> {};

TEST_P(Zhishu, GivesTheExpectedAnswer)
{
    EXPECT_EQ(zhishu(GetParam().n), GetParam().expected);
}

// Two and below, negatives included, are accepted as they stand.
INSTANTIATE_TEST_SUITE_P(EdgeCases, Zhishu,
                         testing::Values(Case{INT_MIN, true}, Case{-7, true}, Case{-1, true},
                                         Case{0, true}, Case{1, true}, Case{2, true}, Case{7, true},
                                         Case{97, true}, Case{101, true}, Case{6, false},
                                         Case{9, false}, Case{121, false}, Case{1000, false}),
                         case_name);

// Without a divide instruction each of the large cases' divisions is a
// library routine, which qemu runs instruction by instruction, for minutes.
// Such a machine keeps one: the divisor sum past 2^31, which runs 735
// million of those divisions on large operands. Every other machine runs
// them all, the prime test's last loop step, at INT_MAX, among them.
#ifdef PALINDROMES_FEW_LARGE_CASES
constexpr bool few_large_cases = true;
#else
constexpr bool few_large_cases = false;
#endif

std::vector<int> large_cases(std::vector<int> const& all, std::vector<int> const& kept)
{
    return few_large_cases ? kept : all;
}

class ZhishuLarge : public testing::TestWithParam<int> {};

TEST_P(ZhishuLarge, AgreesWithTrialDivision)
{
    EXPECT_EQ(zhishu(GetParam()), is_prime(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Extremes, ZhishuLarge,
                         testing::ValuesIn(large_cases({INT_MAX, 1000000009, 735134400}, {})),
                         int_name);
// Where it keeps none of them.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ZhishuLarge);

TEST(WanquanshuAgainstDivisorSum, EveryIntUpToTenThousand)
{
    for (int n = -1000; n <= 10000; ++n) {
        // Zero is accepted by its own clause; 1 is refused because proper_divisor_sum gives 0 for
        // it, and negatives are refused by n > 0.
        bool const perfect = n == 0 || (n > 0 && proper_divisor_sum(n) == n);
        ASSERT_EQ(wanquanshu(n), perfect) << n;
    }
}

class Wanquanshu : public testing::TestWithParam<Case> {};

TEST_P(Wanquanshu, GivesTheExpectedAnswer)
{
    EXPECT_EQ(wanquanshu(GetParam().n), GetParam().expected);
}

// 0 is accepted for its empty sum; negatives never are.
INSTANTIATE_TEST_SUITE_P(EdgeCases, Wanquanshu,
                         testing::Values(Case{0, true}, Case{6, true}, Case{28, true},
                                         Case{496, true}, Case{8128, true}, Case{INT_MIN, false},
                                         Case{-7, false}, Case{-6, false}, Case{1, false},
                                         Case{2, false}, Case{12, false}, Case{1000, false}),
                         case_name);

class WanquanshuLarge : public testing::TestWithParam<int> {};

TEST_P(WanquanshuLarge, AgreesWithDivisorSum)
{
    int const n = GetParam();
    // The oracle's sum stays in 64 bits and n is widened to match, so a wrapped sum cannot pass
    // for equality here.
    EXPECT_EQ(wanquanshu(n), proper_divisor_sum(n) == n);
}

// 735134400's divisors below it add up past 2^31; the sum must wrap, not trap.
INSTANTIATE_TEST_SUITE_P(Extremes, WanquanshuLarge,
                         testing::ValuesIn(large_cases({33550336, 735134400, 1000000009, INT_MAX},
                                                       {735134400})),
                         int_name);

TEST(WanquanshuLarge, DivisorSumPassesTwoToTheThirtyFirst)
{
    // Holds the premise of the case above: a replacement number with a smaller divisor sum would
    // no longer make an int sum wrap.
    EXPECT_GT(proper_divisor_sum(735134400), std::int64_t{INT_MAX});
}

TEST(Nixushu, DoesNothingHoweverOftenCalled)
{
    Written const written = written_by([] {
        for (int i = 0; i < 1000; ++i) {
            nixushu();
        }
    });
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "");
}

} // namespace
