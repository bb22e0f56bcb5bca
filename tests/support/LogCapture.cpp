/*
 * Gathers log lines through the log's mirror hook into one process-wide list under a mutex, as the
 * hook is a plain function with no object to hold state. The constructor installs the hook last,
 * once the log is open; the destructor takes it out first, before the log closes and its folder is
 * removed.
 */
#include "LogCapture.h"

#include "core/Global.h"
#include "core/LogFile.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <stdlib.h>

namespace korvel::test {

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;

void Collect(const std::string&, const std::string& line)
{
    std::string text = line;
    // A line "done\r\n" is kept as "done", so Has can compare whole lines.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::lock_guard lock(g_lock);
    g_lines.push_back(std::move(text));
}

} // namespace

LogCapture::LogCapture()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-log-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_folder = pattern;
    // The list outlives each object, so the lines of an earlier capture are dropped here.
    Clear();
    CLogFile::Instance().Open(m_folder, std::string("test"));
    // The program's global object puts in its own log mirror when it is first made: made first,
    // it cannot take the lines of a test whose code reaches it only later.
    (void)CGlobal::Instance();
    CLogFile::SetMirrorHook(&Collect);
}

LogCapture::~LogCapture()
{
    CLogFile::SetMirrorHook(nullptr);
    CLogFile::Instance().Close();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::vector<std::string> LogCapture::Lines() const
{
    const std::lock_guard lock(g_lock);
    return g_lines;
}

bool LogCapture::Has(const std::string& text) const
{
    const std::lock_guard lock(g_lock);
    return std::find(g_lines.begin(), g_lines.end(), text) != g_lines.end();
}

bool LogCapture::HasLineStarting(const std::string& start) const
{
    const std::lock_guard lock(g_lock);
    // With start position 0, rfind tests only the beginning of the line.
    return std::any_of(g_lines.begin(), g_lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

void LogCapture::Clear()
{
    const std::lock_guard lock(g_lock);
    g_lines.clear();
}

} // namespace korvel::test
