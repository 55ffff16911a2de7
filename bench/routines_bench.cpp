// The routines against the machine: huiwenshu per call, and zhishu and
// wanquanshu per division beside a bare loop making the same divisions.
#include "../tests/routines.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

void BM_huiwenshu(benchmark::State& state)
{
    // Every length of number, both signs, palindromes among them.
    std::vector<int> values;
    std::mt19937 random(250522);
    for (int digits = 1; digits <= 10; ++digits) {
        std::uint32_t const top = digits == 10 ? 2147483647u : [&] {
            std::uint32_t p = 1;
            for (int i = 0; i < digits; ++i) {
                p *= 10;
            }
            return p - 1;
        }();
        std::uniform_int_distribution<std::uint32_t> pick(0, top);
        for (int i = 0; i < 100; ++i) {
            int const v = static_cast<int>(pick(random));
            values.push_back(i % 2 == 0 ? v : -v);
        }
    }
    values.insert(values.end(), {0, 7, 121, 12321, 2147447412, -2147447412});
    for (auto _ : state) {
        for (int v : values) {
            benchmark::DoNotOptimize(huiwenshu(v));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_huiwenshu);

// Primes, so no divisor ends anything early even in a careless rewrite.
constexpr std::int64_t sizes[] = {1009, 100003, 10000019, 100000007};

void BM_zhishu(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(zhishu(n));
    }
    state.SetItemsProcessed(state.iterations() * (n - 2)); // divisions
}

void BM_wanquanshu(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(wanquanshu(n));
    }
    state.SetItemsProcessed(state.iterations() * (n - 1));
}

// The same divisions with nothing around them: the machine's limit.
void BM_bare_division(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        int hits = 0;
        for (int i = 2; i < n; ++i) {
            hits += n % i == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * (n - 2));
}

void division_sizes(benchmark::internal::Benchmark* b)
{
    for (auto n : sizes) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_zhishu)->Apply(division_sizes);
BENCHMARK(BM_wanquanshu)->Apply(division_sizes);
BENCHMARK(BM_bare_division)->Apply(division_sizes);

} // namespace

BENCHMARK_MAIN();
