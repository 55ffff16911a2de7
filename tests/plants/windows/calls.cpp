#include "../plant.h"

#include <cstdlib>
#include <string>
#include <windows.h>

// One call that changes a file or the registry, or starts a child, as
// PLANT_CALL names it; none but one changes anything that lasts.
int main()
{
    char const* const named = std::getenv("PLANT_CALL");
    std::string const call = named != nullptr ? named : "";
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) == 0) {
        return 2;
    }
    if (call == "attributes") {
        // The program's own file's attributes set to what they are.
        static_cast<void>(SetFileAttributesA(path, GetFileAttributesA(path)));
    } else if (call == "times") {
        // Its times set, none given; only the access to write them is asked for.
        HANDLE const file = CreateFileA(path, FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            static_cast<void>(SetFileTime(file, nullptr, nullptr, nullptr));
            static_cast<void>(CloseHandle(file));
        }
    } else if (call == "registry") {
        // A value under the user's key, which the registry keeps in a file;
        // the key is removed again.
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\palindromes-plant", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            DWORD const one = 1;
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the registry API
            static_cast<void>(RegSetValueExA(key, "plant", 0, REG_DWORD,
                                             reinterpret_cast<BYTE const*>(&one), sizeof one));
            static_cast<void>(RegCloseKey(key));
            static_cast<void>(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\palindromes-plant"));
        }
    } else if (call == "registry_value") {
        // A value left under the user's key: run only where the registry is
        // the run's own (Report.test_writes_no_files_untraced).
        DWORD const one = 1;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the registry API
        static_cast<void>(RegSetKeyValueA(HKEY_CURRENT_USER, "Software", "palindromes-plant",
                                          REG_DWORD, reinterpret_cast<BYTE const*>(&one),
                                          sizeof one));
    } else if (call == "symlink") {
        // A link to the program, which Wine only pretends to make.
        static_cast<void>(CreateSymbolicLinkA("palindromes-plant", path, 0));
    } else if (call == "child") {
        // A child that ends at once.
        char line[] = "cmd.exe /c rem";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &child) != 0) {
            static_cast<void>(WaitForSingleObject(child.hProcess, INFINITE));
            static_cast<void>(CloseHandle(child.hThread));
            static_cast<void>(CloseHandle(child.hProcess));
        }
    } else {
        return 2;
    }
    return palindromes_report();
}
