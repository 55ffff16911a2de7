#include "../plant.h"

#include <windows.h>

// The program's own file's times set, none given, so none changes; only the
// access to write attributes is asked for.
int main()
{
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) != 0) {
        HANDLE const file = CreateFileA(path, FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            static_cast<void>(SetFileTime(file, nullptr, nullptr, nullptr));
            static_cast<void>(CloseHandle(file));
        }
    }
    return palindromes_report();
}
