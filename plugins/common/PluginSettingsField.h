#pragma once

#include <cstdint>
#include <string>
#include <variant>

// One key of an acquisition plugin's settings file: its text (without the comma), the field of
// record R behind it, the writer's format, how the reader takes it and what the field becomes
// when the file is rejected. A plugin declares its keys as an array of these in file order;
// CPluginSettingsFile writes and reads them. Plugins link nothing of the program, so this is
// their own small table, shaped like the program's CSettingsField.
template <class R> class CPluginSettingsField
{
public:
    using Member =
        std::variant<std::monostate, std::int32_t R::*, std::uint32_t R::*, std::string R::*, double R::*>;

    enum class Get : std::uint8_t
    {
        Int,      // decimal after the comma, leading blanks and a sign allowed; min..max
        AutoBase, // unsigned after the comma, "0x" hexadecimal or leading-zero octal; no range
        Text,     // the text after the comma and its blank; length min..max
        UInt,     // unsigned decimal from the second character after the comma; min..max
        Double,   // a number after the comma and any blanks; min..max when min < max
        ScanUInt, // an unsigned number after the comma and any blanks, which must be there; min..max
    };
    // What a rejected file does to the field.
    enum class Fallback : std::uint8_t
    {
        Value,          // fallbackValue
        UserDataFolder, // the user data folder the host gave (texts)
        Keep,           // keeps what it holds, also a value read before the failing line
    };

    const char* key = nullptr;
    const char* format = nullptr; // the writer's printf format
    Member member;
    Get get = Get::Int;
    std::int64_t min = 0, max = 0;
    Fallback fallback = Fallback::Value;
    std::int64_t fallbackValue = 0;
    bool flag = false; // written as 0 or 1 whatever non-zero value it holds
    // A failing line of an optional key gives it fallbackValue and the reading goes on.
    bool optional = false;

    static constexpr CPluginSettingsField Int(const char* key, std::int32_t R::*m, const char* format = "%ld")
    {
        return {key, format, m, Get::Int, INT32_MIN, INT32_MAX};
    }
    static constexpr CPluginSettingsField AutoBase(const char* key, std::uint32_t R::*m)
    {
        return {key, "%lu", m, Get::AutoBase, 0, UINT32_MAX};
    }
    static constexpr CPluginSettingsField UInt(const char* key, std::uint32_t R::*m)
    {
        return {key, "%lu", m, Get::UInt, 0, UINT32_MAX};
    }
    // Fractions: the range is given in millionths (Range(100, 5000000) is 0.0001 to 5).
    static constexpr CPluginSettingsField Double(const char* key, double R::*m)
    {
        return {key, "%g", m, Get::Double, 0, 0};
    }
    static constexpr CPluginSettingsField ScanUInt(const char* key, std::uint32_t R::*m)
    {
        return {key, "%lu", m, Get::ScanUInt, 0, UINT32_MAX};
    }
    static constexpr CPluginSettingsField Text(const char* key, std::string R::*m)
    {
        return {key, "%s", m, Get::Text, 0, 260};
    }

    constexpr CPluginSettingsField Range(std::int64_t lo, std::int64_t hi) const
    {
        CPluginSettingsField f = *this;
        f.min = lo;
        f.max = hi;
        return f;
    }
    constexpr CPluginSettingsField Or(std::int64_t value) const
    {
        CPluginSettingsField f = *this;
        f.fallback = Fallback::Value;
        f.fallbackValue = value;
        return f;
    }
    constexpr CPluginSettingsField OrUserDataFolder() const
    {
        CPluginSettingsField f = *this;
        f.fallback = Fallback::UserDataFolder;
        return f;
    }
    constexpr CPluginSettingsField Kept() const
    {
        CPluginSettingsField f = *this;
        f.fallback = Fallback::Keep;
        return f;
    }
    constexpr CPluginSettingsField Optional(std::int64_t value) const
    {
        CPluginSettingsField f = Or(value);
        f.optional = true;
        return f;
    }
    constexpr CPluginSettingsField Flag() const
    {
        CPluginSettingsField f = *this;
        f.flag = true;
        return f;
    }
};
