// What the C runtime does around main that the program relies on: a reader
// that goes away must not kill the process, output lost for any other reason
// (a file-size limit too) is reported at exit instead of passing as success,
// on Windows pauses keep to the millisecond, and a double's arithmetic is the
// double's own.
#include <cerrno>
#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>

#ifdef _WIN32
#include <windows.h>

#include <mmsystem.h>
#endif

// Where doubles are computed in wider registers (the x87, the m68k's unit),
// glibc leaves them rounding each result to 64 bits, and a pause truncated
// from that, or rounded again to a double, can differ from IEEE double's;
// its control word rounds each result once, to a double, as Windows' runtime
// has the x87 do. Only the wider exponent range stays, which changes no pause.
#if FLT_EVAL_METHOD != 0 && defined(__GLIBC__)
#include <fpu_control.h>
#define PALINDROMES_ROUND_TO_DOUBLE
#endif

namespace {

#ifdef _WIN32
// Windows fails a write to a pipe whose reader has gone with one of these
// errors, and its C runtime mostly passes them on as EINVAL, not EPIPE.
bool reader_went_away(int cause)
{
    switch (_doserrno) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return true;
    default:
        return cause == EPIPE;
    }
}
#else
bool reader_went_away(int cause)
{
    return cause == EPIPE;
}
#endif

void check_standard_output()
{
    // A failed write leaves std::cout bad, and it writes nothing after that,
    // so the failure that set the error flag left its cause in errno (and,
    // on Windows, in _doserrno).
    int cause = errno;
    errno = 0;
    if (std::fflush(stdout) != 0) {
        cause = errno;
    } else if (std::ferror(stdout) == 0) {
        return;
    }
    // A reader that closed early wanted no more; that is not a failure.
    if (reader_went_away(cause)) {
        return;
    }
    // Nothing is left to tell if the message cannot be written either.
    if (cause != 0) {
        char const* const why = std::strerror(cause);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): one write of the whole line
        static_cast<void>(std::fprintf(stderr, "palindromes: write error: %s\n", why));
    } else {
        static_cast<void>(std::fputs("palindromes: write error\n", stderr));
    }
    std::_Exit(EXIT_FAILURE);
}

// Its first member sets up the standard streams before it, so it is torn
// down before they are: the check flushes the last write itself and sees why
// it failed, instead of finding the buffer already flushed by the streams.
struct Runtime {
    std::ios_base::Init streams;

    // Should the streams fail to set up, there is no program to run.
    Runtime() noexcept
    {
#ifdef _WIN32
        // Sleep keeps only to the system timer's tick, 15.6 ms unless the
        // process asks for a finer one. Refused, pauses are merely coarse.
        static_cast<void>(timeBeginPeriod(1));
#endif
#ifdef PALINDROMES_ROUND_TO_DOUBLE
        // The precision field is the three settings' bits together: on the
        // x87 _FPU_EXTENDED is the whole field, on the m68k it is 0.
        // Clearing it by XOR needs no cast: `&= ~precision` narrows an int
        // into the x87's 16-bit word, and the cast that mends it is useless
        // on the m68k's 32-bit one; both are warned of.
        fpu_control_t const precision = _FPU_SINGLE | _FPU_DOUBLE | _FPU_EXTENDED;
        fpu_control_t mode = 0;
        _FPU_GETCW(mode);
        mode ^= mode & precision;
        mode |= _FPU_DOUBLE;
        // The x87's _FPU_SETCW takes its operand's address: a variable.
        _FPU_SETCW(mode);
#endif
#ifdef SIGPIPE
        // A closed pipe then fails the write with EPIPE instead of ending us;
        // should that not take, a closed pipe still ends us quietly.
        static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
#ifdef SIGXFSZ
        // Past a file-size limit the write then fails with EFBIG, and is
        // reported as any failed write is, instead of ending us unexplained.
        static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
#endif
    }
    Runtime(Runtime const&) = delete;
    Runtime(Runtime&&) = delete;
    Runtime& operator=(Runtime const&) = delete;
    Runtime& operator=(Runtime&&) = delete;
    ~Runtime()
    {
#ifdef _WIN32
        static_cast<void>(timeEndPeriod(1));
#endif
        check_standard_output();
    }
};

Runtime const runtime;

} // namespace
