#pragma once

#include "platform/TextFile.h"
#include "platform/Utf16TextFile.h"

#include <cstdint>
#include <string>
#include <string_view>

// Readers of the program's simple line-oriented data files (text capture files, reference
// waveforms, record text files), one line of at most 255 characters per call, CR LF and LF
// alike; the 16-bit text of the capture files is read through the same readers. The end of
// the file gives false silently; a read error is logged with the reader's number. Numbers are
// read with "." whatever the locale.

// Drops one line.
bool SkipTextLine(platform::TextFile& file);
bool SkipTextLine(platform::Utf16TextFile& file);
// One line, its "\n" kept.
bool ReadTextLine(platform::TextFile& file, std::string& text);
bool ReadTextLine(platform::Utf16TextFile& file, std::string& text);
// The line must be exactly key and its line end (a marker such as "[Acquisition Data]").
bool ExpectTextLine(platform::TextFile& file, std::string_view key);
bool ExpectTextLine(platform::Utf16TextFile& file, std::string_view key);
// "key, value": the line must begin with key and hold a comma; the value starts two
// characters after the first comma. Line ends are dropped.
bool ReadKeyString(platform::TextFile& file, std::string_view key, std::string& text);
bool ReadKeyString(platform::Utf16TextFile& file, std::string_view key, std::string& text);

// "key, number", matched as scanf matches "key, %d" (a blank in the key matches any number of
// blanks, none included). When the line does not match and the key is optional, the line is
// put back for the next reader, value = defaultValue and the result is true. ReadKeyInt and
// ReadKeyUInt check the range when max >= min, ReadKeyDouble when min < max.
bool ReadKeyInt(platform::TextFile& file, std::string_view key, std::int32_t& value, std::int32_t min,
                std::int32_t max, std::int32_t defaultValue, bool optional);
bool ReadKeyUInt(platform::TextFile& file, std::string_view key, std::uint32_t& value, std::uint32_t min,
                 std::uint32_t max, std::uint32_t defaultValue, bool optional);
bool ReadKeyDouble(platform::TextFile& file, std::string_view key, double& value, double min, double max,
                   double defaultValue, bool optional);
bool ReadKeyInt(platform::Utf16TextFile& file, std::string_view key, std::int32_t& value, std::int32_t min,
                std::int32_t max, std::int32_t defaultValue, bool optional);
bool ReadKeyUInt(platform::Utf16TextFile& file, std::string_view key, std::uint32_t& value, std::uint32_t min,
                 std::uint32_t max, std::uint32_t defaultValue, bool optional);
bool ReadKeyDouble(platform::Utf16TextFile& file, std::string_view key, double& value, double min, double max,
                   double defaultValue, bool optional);
