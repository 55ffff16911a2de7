#include "plant.h"

#include <cstdio>
#include <filesystem>

// A file made and removed in the temporary folder, outside the folder the
// program runs in.
int main()
{
    auto const path = std::filesystem::temp_directory_path() / "palindromes-plant";
    if (std::FILE* const file = std::fopen(path.string().c_str(), "w")) {
        static_cast<void>(std::fclose(file));
        static_cast<void>(std::remove(path.string().c_str()));
    }
    return palindromes_report();
}
