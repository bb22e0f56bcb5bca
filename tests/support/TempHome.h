#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace korvel::test {

// Points HOME, the documents, config and temporary folders at a fresh folder for the
// lifetime of the object and puts the old values back afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path Home() const { return m_root / "home"; }
    std::filesystem::path Documents() const { return Home() / "Documents"; }
    std::filesystem::path Config() const { return Home() / ".config"; }
    std::filesystem::path Temp() const { return m_root / "tmp"; }

private:
    void Set(const char* name, const std::string& value);

    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Reads a whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace korvel::test
