#pragma once

#include "platform/Format.h"
#include "platform/TextFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The program log: one text file per process, every line stamped with the local time and
// flushed at once. Any thread may log.
class CLogFile
{
public:
    // Receives a copy of each line after it is in the file: the time prefix and the text
    // with its "\n". Called outside the file lock, one line at a time in file order; it must
    // not wait for the UI thread. A line the hook itself logs is written but not mirrored.
    using MirrorHook = void (*)(const std::string& prefix, const std::string& line);

    static constexpr std::uint32_t kMaxSize = 0x100000; // trimmed when larger than this...
    static constexpr std::uint32_t kKeepSize = 0x80000; // ...down to its last bytes

    static CLogFile& Instance();
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Switches to "<folder>/<base name>.log"; folder defaults to the program's folder, base
    // name to the program's name. Both the old and the new file are trimmed first.
    bool Open(const std::optional<std::filesystem::path>& folder = std::nullopt,
              const std::optional<std::string>& baseName = std::nullopt);
    void Close();
    // Empties the open file and keeps it open; true when no file is open.
    bool Clear();
    // Cuts a closed log larger than kMaxSize to its last kKeepSize bytes; true only when it did.
    bool Trim();
    // A null text counts as empty.
    bool Write(const char* text);
    bool Write(std::string_view text);

    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    std::filesystem::path Path() const;

    static void SetMirrorHook(MirrorHook hook);

private:
    CLogFile() = default;
    bool TrimLocked();
    void Mirror(MirrorHook hook, std::uint64_t ticket, const std::string& prefix, const std::string& line);

    mutable std::mutex m_lock; // every operation on the file
    platform::TextFile m_file;
    std::filesystem::path m_path;
    std::atomic<bool> m_open{false};
    const bool m_timestamps = true;
    const bool m_newline = true;
    const std::uint32_t m_maxSize = kMaxSize;
    const std::uint32_t m_keepSize = kKeepSize;

    // Mirror calls are served in ticket order, the tickets drawn under m_lock in file order.
    std::mutex m_mirrorLock;
    std::condition_variable m_mirrorTurn;
    std::uint64_t m_nextTicket = 0;   // under m_lock
    std::uint64_t m_servedTicket = 0; // under m_mirrorLock
};

void LogPrintfArgs(const char* format, platform::FormatArgList args);

// printf-style with the Windows rules of platform::Format; opens a log beside the program
// when none is open yet.
template <class... A> void LogPrintf(const char* format, const A&... args)
{
    const platform::FormatArg packed[sizeof...(A) + 1] = {platform::MakeFormatArg(args)...};
    LogPrintfArgs(format, platform::FormatArgList{packed, sizeof...(A)});
}

// Outside text (a line of a file, a typed value) as a log line may quote it: its first 200
// bytes, a multi-byte character kept whole, "..." after a longer text, and control bytes as
// "\xNN", so that no file can flood the log or break its lines.
inline constexpr std::size_t kMaxLogQuote = 200;
std::string LogQuote(std::string_view outside);

// The logging function handed to plugins: never throws into them.
void LogPrintfV(const char* format, std::va_list args);
