/*
 * Builds a throwaway home folder and points the environment at it, with helpers for whole files;
 * the environment belongs to the whole process, so the object must exist before the tested code
 * looks its folders up.
 */
#include "TempHome.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace korvel::test {

TempHome::TempHome()
{
    // Read before TMPDIR changes below, so a TempHome made inside another one lies in the outer
    // one's folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    std::filesystem::create_directories(Documents());
    std::filesystem::create_directories(Config());
    std::filesystem::create_directories(Temp());
    Set("HOME", Home().string());
    Set("XDG_DOCUMENTS_DIR", Documents().string());
    Set("XDG_CONFIG_HOME", Config().string());
    Set("TMPDIR", Temp().string());
}

TempHome::~TempHome()
{
    for (auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // The overload with an error code does not throw for a folder that cannot be removed, as a
    // destructor must not.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void TempHome::Set(const char* name, const std::string& value)
{
    // Only the first old value is saved, so setting a name twice still restores the original.
    // nullopt marks a variable that was unset, which is not the same as empty.
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name, value.c_str(), 1);
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace korvel::test
