#include "plant.h"

#include <chrono>
#include <iostream>
#include <thread>

// The first line, then no more, the output left open.
int main()
{
    std::cout << "101\n" << std::flush;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}
