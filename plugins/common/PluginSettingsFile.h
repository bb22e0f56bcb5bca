#pragma once

#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/TextFile.h"
#include "plugins/common/PluginSettingsField.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// The settings file every acquisition plugin keeps in the user data folder's "Plugins"
// folder: "[<name>.ini]", "FileVersion, 1", an empty line, "[Preferences]", then one
// "Key, value" line per key of the plugin's table, in the table's order. The reader matches
// keys by position; any line that fails its rule rejects the file and the table's fall-backs
// apply. Lines end in CR LF, texts are UTF-8 and numbers go through the format engine and
// from_chars, so the user's locale never changes them.
class CPluginSettingsFile
{
public:
    // The reader's line limits, in characters (as fgets with buffers of 128 and 260).
    static constexpr std::size_t kLineChars = 127;
    static constexpr std::size_t kTextLineChars = 259;
    static constexpr std::size_t kScanLineChars = 255;

    template <class R> using Table = std::span<const CPluginSettingsField<R>>;

    static std::filesystem::path PathIn(const std::string& userDataFolder, std::string_view name);

    // The four lines in front of the keys.
    static std::string HeaderText(std::string_view name);
    static bool ReadHeader(platform::TextFile& file, std::string_view name);

    // Line readers. Each consumes one line (at most kLineChars characters; the rest of a longer
    // line is the next one) and is true only when it begins with text or key (its comma
    // included) and the value passes the rule; on false the value is left as it was.
    static bool ExpectLine(platform::TextFile& file, std::string_view text);
    static bool ReadIntLine(platform::TextFile& file, std::string_view key, std::int32_t& value,
                            std::int64_t min, std::int64_t max);
    static bool ReadAutoBaseLine(platform::TextFile& file, std::string_view key, std::uint32_t& value);
    // The number starts at the second character after the comma (the first, normally the blank,
    // is skipped); accepted in min..max as unsigned 32-bit numbers.
    static bool ReadUIntLine(platform::TextFile& file, std::string_view key, std::uint32_t& value,
                             std::uint32_t min, std::uint32_t max);
    // At most 255 characters: the key, any blanks and exactly one number; in min..max when
    // min < max, else any number.
    static bool ReadDoubleLine(platform::TextFile& file, std::string_view key, double& value, double min, double max);
    // At most 255 characters: the key, any blanks and an unsigned number, which must be there.
    static bool ReadScanUIntLine(platform::TextFile& file, std::string_view key, std::uint32_t& value,
                                 std::uint32_t min, std::uint32_t max);
    // At most kTextLineChars characters; the value starts after the comma and the character
    // after it, and ends at the line's last line feed. Its length must lie in min..max.
    static bool ReadTextLine(platform::TextFile& file, std::string_view key, std::string& value,
                             std::size_t min, std::size_t max);

    // The decimal number at the start of text as atoi reads it: blanks skipped, a sign, digits
    // up to the first other character, none giving 0; held to the 32-bit range.
    static std::int32_t ParseInt(std::string_view text);
    // The number as strtoul with base 0 reads it into 32 bits: "0x" hexadecimal, a leading 0
    // octal, else decimal; a minus sign wraps round, too large a number gives 4294967295.
    static std::uint32_t ParseAutoBase(std::string_view text);
    // The number as strtoul with base 10 reads it into 32 bits, with the same wrap and limit.
    static std::uint32_t ParseUInt(std::string_view text);

    template <class R> static void SetDefaults(Table<R> table, R& record, const std::string& userDataFolder)
    {
        for (const CPluginSettingsField<R>& f : table) {
            if (f.fallback == CPluginSettingsField<R>::Fallback::Keep)
                continue;
            if (auto m = std::get_if<std::int32_t R::*>(&f.member))
                record.*(*m) = static_cast<std::int32_t>(f.fallbackValue);
            else if (auto u = std::get_if<std::uint32_t R::*>(&f.member))
                record.*(*u) = static_cast<std::uint32_t>(f.fallbackValue);
            else if (auto d = std::get_if<double R::*>(&f.member))
                record.*(*d) = static_cast<double>(f.fallbackValue) / 1e6;
            else if (auto t = std::get_if<std::string R::*>(&f.member))
                record.*(*t) = f.fallback == CPluginSettingsField<R>::Fallback::UserDataFolder ? userDataFolder
                                                                                              : std::string();
        }
    }

    // True when every line was read; otherwise the fall-backs apply and false.
    template <class R>
    static bool Read(const std::filesystem::path& path, std::string_view name, Table<R> table, R& record,
                     const std::string& userDataFolder)
    {
        platform::TextFile file;
        bool ok = file.Open(path, platform::TextFile::Mode::Read) && ReadHeader(file, name);
        for (std::size_t i = 0; ok && i < table.size(); ++i) {
            ok = ReadField(file, table[i], record);
            if (!ok && table[i].optional) {
                SetDefaults(table.subspan(i, 1), record, userDataFolder);
                ok = true;
            }
        }
        if (!ok)
            SetDefaults(table, record, userDataFolder);
        return ok;
    }

    template <class R> static std::string Text(std::string_view name, Table<R> table, const R& record)
    {
        std::string text = HeaderText(name);
        for (const CPluginSettingsField<R>& f : table) {
            text += f.key;
            text += ", ";
            if (auto m = std::get_if<std::int32_t R::*>(&f.member)) {
                const std::int32_t v = record.*(*m);
                platform::FormatTo(text, f.format, f.flag ? std::int32_t(v != 0) : v);
            } else if (auto u = std::get_if<std::uint32_t R::*>(&f.member)) {
                const std::uint32_t v = record.*(*u);
                platform::FormatTo(text, f.format, f.flag ? std::uint32_t(v != 0) : v);
            } else if (auto t = std::get_if<std::string R::*>(&f.member)) {
                platform::FormatTo(text, f.format, record.*(*t));
            } else if (auto d = std::get_if<double R::*>(&f.member)) {
                platform::FormatTo(text, f.format, record.*(*d));
            }
            text += '\n';
        }
        return text;
    }

    // The whole file replaces the old one only once it is on disk: a failed write keeps the
    // old file and is false.
    template <class R>
    static bool Write(const std::filesystem::path& path, std::string_view name, Table<R> table, const R& record)
    {
        return platform::ReplaceFileText(path, Text(name, table, record)).ok;
    }

private:
    template <class R> static bool ReadField(platform::TextFile& file, const CPluginSettingsField<R>& f, R& record)
    {
        const std::string key = std::string(f.key) + ",";
        switch (f.get) {
        case CPluginSettingsField<R>::Get::Int: {
            std::int32_t v = 0;
            if (!ReadIntLine(file, key, v, f.min, f.max))
                return false;
            if (auto m = std::get_if<std::int32_t R::*>(&f.member))
                record.*(*m) = v;
            else if (auto u = std::get_if<std::uint32_t R::*>(&f.member))
                record.*(*u) = static_cast<std::uint32_t>(v);
            return true;
        }
        case CPluginSettingsField<R>::Get::AutoBase: {
            std::uint32_t v = 0;
            if (!ReadAutoBaseLine(file, key, v))
                return false;
            if (auto u = std::get_if<std::uint32_t R::*>(&f.member))
                record.*(*u) = v;
            return true;
        }
        case CPluginSettingsField<R>::Get::UInt: {
            auto u = std::get_if<std::uint32_t R::*>(&f.member);
            return u && ReadUIntLine(file, key, record.*(*u), static_cast<std::uint32_t>(f.min),
                                     static_cast<std::uint32_t>(f.max));
        }
        case CPluginSettingsField<R>::Get::Double: {
            auto d = std::get_if<double R::*>(&f.member);
            return d && ReadDoubleLine(file, key, record.*(*d), static_cast<double>(f.min) / 1e6,
                                       static_cast<double>(f.max) / 1e6);
        }
        case CPluginSettingsField<R>::Get::ScanUInt: {
            auto u = std::get_if<std::uint32_t R::*>(&f.member);
            return u && ReadScanUIntLine(file, key, record.*(*u), static_cast<std::uint32_t>(f.min),
                                         static_cast<std::uint32_t>(f.max));
        }
        case CPluginSettingsField<R>::Get::Text: {
            auto t = std::get_if<std::string R::*>(&f.member);
            return t && ReadTextLine(file, key, record.*(*t), static_cast<std::size_t>(f.min),
                                     static_cast<std::size_t>(f.max));
        }
        }
        return false;
    }
};
