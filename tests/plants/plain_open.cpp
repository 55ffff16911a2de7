#include "plant.h"

#include <filesystem>
#include <fstream>
#include <system_error>

// A file made and removed in the temporary folder, outside the folder the
// program runs in.
int main()
{
    auto const path = std::filesystem::temp_directory_path() / "palindromes-plant";
    std::ofstream{path}.close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return palindromes_report();
}
