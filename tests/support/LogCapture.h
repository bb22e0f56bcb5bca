#pragma once

#include "tests/support/TempHome.h"

#include <string>
#include <vector>

namespace korvel::test {

// Opens the program log in a temporary folder and records the text of every line written while
// it lives (without time prefix and line end). One at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // True when a recorded line equals the text.
    bool Has(const std::string& text) const;
    void Clear();

private:
    TempHome m_home;
};

} // namespace korvel::test
