/*
 * Creates a unique folder under the system temporary folder at construction and deletes it with
 * all its contents at destruction. Between the two, it writes whole files into the folder and
 * reads them back as raw bytes.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tessival::test {

TempDir::TempDir()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessival-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so `pattern` then
    // holds its real name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // This overload reports errors through `ignored` instead of throwing, so the destructor never
    // throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view bytes) const
{
    const auto file = path_ / name;
    // trunc makes a second Write of the same name replace the earlier content.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string TempDir::Read(std::string_view name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace tessival::test
