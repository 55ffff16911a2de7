#include "../plant.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A file's attributes set through a descriptor opened only to read, the
// folder's own: set to what they are, so nothing changes, and tried even
// where the file system refuses.
int main()
{
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open and ioctl are variadic
    int const folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    static_cast<void>(ioctl(folder, FS_IOC_GETFLAGS, &flags));
    static_cast<void>(ioctl(folder, FS_IOC_SETFLAGS, &flags));
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    static_cast<void>(close(folder));
    return palindromes_report();
}
