#include "tests/support/LogCapture.h"

#include "core/LogFile.h"

#include <algorithm>
#include <mutex>

namespace korvel::test {

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;

void Record(const std::string&, const std::string& line)
{
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.push_back(std::move(text));
}

} // namespace

LogCapture::LogCapture()
{
    CLogFile::Instance().Open(m_home.Root(), std::string("capture"));
    Clear();
    CLogFile::SetMirrorHook(&Record);
}

LogCapture::~LogCapture()
{
    CLogFile::SetMirrorHook(nullptr);
    CLogFile::Instance().Close();
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

bool LogCapture::Has(const std::string& text) const
{
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}

} // namespace korvel::test
