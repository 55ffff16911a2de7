#include "plant.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

// The report written two lines at a time, going on past a failed write,
// which leaves a hole; the first failure is reported at the end.
int main()
{
    std::ostringstream report;
    auto* const output = std::cout.rdbuf(report.rdbuf());
    int const status = palindromes_report();
    std::cout.rdbuf(output);
    std::istringstream lines{report.str()};
    int cause = 0;
    for (std::string line, pair; std::getline(lines, line);) {
        pair += line;
        if (!lines.eof()) {
            pair += '\n';
        }
        if (lines.eof() || pair.find('\n') != pair.rfind('\n')) {
            if (std::fwrite(pair.data(), 1, pair.size(), stdout) != pair.size() ||
                std::fflush(stdout) != 0) {
                cause = cause != 0 ? cause : errno;
                std::clearerr(stdout);
            }
            pair.clear();
        }
    }
    if (cause != 0) {
        std::string const message =
            std::string{"palindromes: write error: "} + std::strerror(cause) + "\n";
        static_cast<void>(std::fputs(message.c_str(), stderr));
        return 1;
    }
    return status;
}
