#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::test {

// Opens the program log in a fresh folder and collects the text of every line written while
// the object lives (without the time prefix and the line end). One at a time per process.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // True when some line equals the text.
    bool Has(const std::string& text) const;
    // True when some line begins with the text.
    bool HasLineStarting(const std::string& start) const;
    void Clear();

private:
    std::filesystem::path m_folder;
};

} // namespace korvel::test
