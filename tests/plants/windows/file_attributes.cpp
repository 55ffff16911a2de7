#include "../plant.h"

#include <windows.h>

// The program's own file's attributes set to what they are: nothing
// changes, but the call is made.
int main()
{
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) != 0) {
        DWORD const attributes = GetFileAttributesA(path);
        static_cast<void>(SetFileAttributesA(path, attributes));
    }
    return palindromes_report();
}
