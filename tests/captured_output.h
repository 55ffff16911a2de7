// What a call writes to the process's standard output and error, whichever
// way it writes: through the C++ streams, C's, or the descriptors themselves.
#pragma once

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>
#else
#include <unistd.h>
#endif

struct Written {
    std::string out;
    std::string err;
};

namespace captured {

// Calls, not constant addresses: with the C runtime in a DLL (/MD) these
// are imported, and an import's address is known only once it is loaded.
#ifdef _WIN32
inline int duplicate(int fd)
{
    return _dup(fd);
}
inline int point(int from, int to)
{
    return _dup2(from, to);
}
inline int descriptor(std::FILE* file)
{
    return _fileno(file);
}
inline int close_descriptor(int fd)
{
    return _close(fd);
}
#else
inline int duplicate(int fd)
{
    return dup(fd);
}
inline int point(int from, int to)
{
    return dup2(from, to);
}
inline int descriptor(std::FILE* file)
{
    return fileno(file);
}
inline int close_descriptor(int fd)
{
    return close(fd);
}
#endif

#ifdef _WIN32
// Windows' tmpfile makes its file in the root of the drive, which takes an
// administrator; this one is in the user's temporary folder, and goes with
// its last descriptor.
inline std::FILE* temporary_file()
{
    char* const name = _tempnam(nullptr, "captured");
    if (name == nullptr) {
        return nullptr;
    }
    int const fd =
        _open(name, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    std::free(name);
    return fd < 0 ? nullptr : _fdopen(fd, "w+b");
}
#else
inline std::FILE* temporary_file()
{
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): its Redirect owns it
    return std::tmpfile();
}
#endif

inline void flush_everything()
{
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    static_cast<void>(std::fflush(nullptr));
}

// Points a descriptor at a file of its own until take() gives it back.
class Redirect {
public:
    explicit Redirect(int fd)
        : fd_(fd), file_(temporary_file()), saved_(file_ != nullptr ? duplicate(fd) : -1)
    {
        if (saved_ < 0 || point(descriptor(file_), fd) < 0) {
            release();
            throw std::runtime_error("cannot redirect descriptor " + std::to_string(fd));
        }
    }
    Redirect(Redirect const&) = delete;
    Redirect(Redirect&&) = delete;
    Redirect& operator=(Redirect const&) = delete;
    Redirect& operator=(Redirect&&) = delete;
    ~Redirect() { release(); }

    // Gives the descriptor back and says what reached it; what the streams
    // still held must have been flushed first.
    std::string take()
    {
        give_back();
        std::string text;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    void release()
    {
        give_back();
        if (file_ != nullptr) {
            // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): this object owns it
            static_cast<void>(std::fclose(file_));
            file_ = nullptr;
        }
    }

    void give_back()
    {
        if (saved_ >= 0) {
            static_cast<void>(point(saved_, fd_));
            static_cast<void>(close_descriptor(saved_));
            saved_ = -1;
        }
    }

    int fd_;
    std::FILE* file_;
    int saved_;
};

} // namespace captured

// The test's own output waits until both descriptors are given back, so a
// failed assertion is never caught with the rest.
template <typename Call> Written written_by(Call call)
{
    captured::flush_everything();
    captured::Redirect out(1);
    captured::Redirect err(2);
    call();
    captured::flush_everything();
    Written written;
    written.err = err.take();
    written.out = out.take();
    return written;
}
