#include "../plant.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <mqueue.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/acct.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Under strace, /proc/self/status names the tracer.
bool traced()
{
    std::ifstream status{"/proc/self/status"};
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("TracerPid:", 0) == 0) {
            return std::stol(line.substr(10)) != 0;
        }
    }
    return false;
}

} // namespace

// One call that changes a file, or hides what follows from a trace, as
// PLANT_CALL names it; none changes anything that lasts.
int main()
{
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open, ioctl, syscall and mq_open are variadic
    char const* const named = std::getenv("PLANT_CALL");
    std::string const call = named != nullptr ? named : "";
    if (call == "ioctl") {
        // The folder's attributes set, through a descriptor opened only to
        // read, to what they are; tried even where the file system refuses.
        int const folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        static_cast<void>(ioctl(folder, FS_IOC_GETFLAGS, &flags));
        static_cast<void>(ioctl(folder, FS_IOC_SETFLAGS, &flags));
        static_cast<void>(close(folder));
    } else if (call == "mode") {
        // The folder's mode set to what it is.
        struct stat folder {};
        if (stat(".", &folder) == 0) {
            static_cast<void>(chmod(".", folder.st_mode & 07777U));
        }
    } else if (call == "bind") {
        // A Unix socket's file, made and removed.
        int const sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string_view const name = "plant.sock";
        std::memcpy(&address.sun_path, name.data(), name.size());
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        static_cast<void>(bind(sock, reinterpret_cast<sockaddr const*>(&address), sizeof address));
        static_cast<void>(unlink(std::string{name}.c_str()));
        static_cast<void>(close(sock));
    } else if (call == "clone") {
        // A child out of the tracer's sight, which ends at once.
        long const child =
            syscall(SYS_clone, CLONE_UNTRACED | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (child == 0) {
            _exit(0);
        }
        static_cast<void>(waitpid(static_cast<pid_t>(child), nullptr, 0));
    } else if (call == "io_uring") {
        // No parameters, which the kernel refuses; the call is made.
        static_cast<void>(syscall(SYS_io_uring_setup, 0, nullptr));
    } else if (call == "mq_open") {
        // A message queue, made and removed.
        mqd_t const queue =
            mq_open("/palindromes-plant", O_CREAT | O_RDWR | O_CLOEXEC, 0600, nullptr);
        if (queue >= 0) {
            static_cast<void>(mq_close(queue));
            static_cast<void>(mq_unlink("/palindromes-plant"));
        }
    } else if (call == "acct") {
        // Process accounting into a file that is not there: refused.
        static_cast<void>(acct("/nonexistent/palindromes-plant"));
    } else if (call == "untraced") {
        // A file in the temporary folder, made and removed only when no
        // tracer watches.
        if (!traced()) {
            auto const path = std::filesystem::temp_directory_path() / "palindromes-plant";
            std::ofstream{path}.close();
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } else {
        return 2;
    }
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    return palindromes_report();
}
