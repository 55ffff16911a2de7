// Usage: exit_check WINDOWS_ERROR ERRNO
// Fails a write to standard output, then leaves _doserrno and errno as the C
// runtime leaves them after that Windows error, so the runtime's check at
// exit judges errors that Wine never gives.
#include <windows.h>

#include <crtdbg.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The Universal C runtime takes a write to a closed descriptor for an
// invalid parameter and by default ends the process; this lets the write
// fail with EBADF instead, as msvcrt does.
void ignore_invalid_parameter(wchar_t const* /*expression*/, wchar_t const* /*function*/,
                              wchar_t const* /*file*/, unsigned /*line*/,
                              std::uintptr_t /*reserved*/)
{
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    static_cast<void>(_set_invalid_parameter_handler(ignore_invalid_parameter));
    // The debug runtime would first ask about it in a dialog.
    static_cast<void>(_CrtSetReportMode(_CRT_ASSERT, 0));
    // Unbuffered: nothing is left for the check's flush to retry.
    if (std::setvbuf(stdout, nullptr, _IONBF, 0) != 0 || _close(1) != 0 ||
        std::fputs("x", stdout) != EOF || std::ferror(stdout) == 0) {
        return 2;
    }
    _doserrno = std::strtoul(argv[1], nullptr, 10);
    errno = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    return 0;
}
