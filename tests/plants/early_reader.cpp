#include "plant.h"

#include <cstdio>
#include <iostream>

// A reader that left early is reported as a failure.
int main()
{
    static_cast<void>(palindromes_report());
    if (!std::cout) {
        static_cast<void>(std::fputs("palindromes: write error\n", stderr));
        return 1;
    }
    return 0;
}
