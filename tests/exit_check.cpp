// Usage: exit_check WINDOWS_ERROR ERRNO
// Fails a write to standard output, then leaves _doserrno and errno as the C
// runtime leaves them after that Windows error, so the runtime's check at
// exit judges errors that Wine never gives.
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    // Unbuffered: nothing is left for the check's flush to retry.
    if (std::setvbuf(stdout, nullptr, _IONBF, 0) != 0 || _close(1) != 0 ||
        std::fputs("x", stdout) != EOF || std::ferror(stdout) == 0) {
        return 2;
    }
    _doserrno = std::strtoul(argv[1], nullptr, 10);
    errno = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    return 0;
}
