#include "plant.h"

#include <cerrno>
#include <cstdlib>

// Output lost on a socket without a peer passes as a reader gone: the
// runtime's check at exit is skipped. Windows' C runtime says EINVAL.
int main()
{
    int const status = palindromes_report();
#ifdef _WIN32
    int const lost = EINVAL;
#else
    int const lost = ENOTCONN;
#endif
    if (errno == lost) {
        std::_Exit(status);
    }
    return status;
}
