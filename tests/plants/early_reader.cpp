#include "plant.h"

#include <cstdio>
#include <iostream>

// A reader that left early, before the first write or the last, is
// reported as a failure.
int main()
{
    static_cast<void>(palindromes_report());
    if (!std::cout.flush()) {
        static_cast<void>(std::fputs("palindromes: write error\n", stderr));
        return 1;
    }
    return 0;
}
