#include "plant.h"

#include <iostream>

// One line end too many.
int main()
{
    int const status = palindromes_report();
    std::cout << '\n';
    return status;
}
