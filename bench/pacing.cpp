// How well ysay keeps time: pacing ROUNDS SECONDS LENGTH...
// Each round times, for every length, ysay of a text that long over SECONDS
// and a bare loop that makes the same Sleep calls and nothing else. The text
// goes to standard output; each time goes to standard error as
// "ysay|bare LENGTH PAUSED_MS SECONDS_TAKEN".
#include "../tests/routines.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The seconds that doing something takes.
template <typename Work> double seconds_taken(Work work)
{
    auto const start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        static_cast<void>(std::fputs("usage: pacing ROUNDS SECONDS LENGTH...\n", stderr));
        return 2;
    }
    long const rounds = std::strtol(argv[1], nullptr, 10);
    double const seconds = std::strtod(argv[2], nullptr);
    // Every share of it must fit a Sleep count.
    if (!(seconds >= 0.0 && seconds <= 4294967.0)) {
        static_cast<void>(std::fputs("pacing: SECONDS from 0 to 4294967\n", stderr));
        return 2;
    }
    std::vector<std::size_t> lengths;
    for (int i = 3; i < argc; ++i) {
        std::size_t const length = std::strtoul(argv[i], nullptr, 10);
        if (length == 0) {
            static_cast<void>(std::fputs("pacing: a length is at least 1\n", stderr));
            return 2;
        }
        lengths.push_back(length);
    }
    for (long round = 0; round < rounds; ++round) {
        for (std::size_t const length : lengths) {
            std::string const text(length, '.');
            // The share each pause gets, as ysay works it out.
            auto const share = static_cast<DWORD>((seconds * 1000.0) / static_cast<double>(length));
            std::size_t const paused = std::size_t{share} * length;

            auto const writer_work = [&] { ysay(text, seconds, false); };
            auto const bare_work = [&] {
                for (std::size_t i = 0; i < length; ++i) {
                    Sleep(share);
                }
            };
            // Turn about, so that neither always runs first.
            double writer = 0;
            double bare = 0;
            if (round % 2 == 0) {
                writer = seconds_taken(writer_work);
                bare = seconds_taken(bare_work);
            } else {
                bare = seconds_taken(bare_work);
                writer = seconds_taken(writer_work);
            }

            // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): the report's lines
            static_cast<void>(std::fprintf(stderr, "ysay %zu %zu %.6f\n", length, paused, writer));
            static_cast<void>(std::fprintf(stderr, "bare %zu %zu %.6f\n", length, paused, bare));
            // NOLINTEND(cppcoreguidelines-pro-type-vararg)
        }
    }
    return 0;
}
