#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One key of a settings-file section: its text, the field of record R behind it, how the
// writer formats it and how the reader takes it (getter, range, what a missing or bad value
// becomes). A section is an array of these in file order; CSettingsTable writes and reads it.
template <class R> class CSettingsField
{
public:
    using Member = std::variant<std::monostate, std::int32_t R::*, std::uint32_t R::*, bool R::*, double R::*,
                                std::string R::*, double (R::*)[2], std::int32_t (R::*)[2],
                                std::vector<std::int32_t> R::*>;

    // The ini getter that reads the value.
    enum class Get : std::uint8_t
    {
        Int,
        UInt,
        ULong,
        Bool,
        Double,
        Text,
        Pair,
        Impedance,
        InputRange,
        List // `count` comma-separated integers
    };
    // Required keys fail the load; the others take their fall-back.
    enum class Fallback : std::uint8_t
    {
        Required,
        Value,
        Member,
        UserDataRoot,
        Default // the member's value in the defaults record the reader is given
    };

    const char* key = nullptr;
    const char* format = nullptr; // the writer's printf format
    Member member;
    Get get = Get::Int;
    double min = 0, max = 0; // checked when min < max
    Fallback fallback = Fallback::Required;
    double fallbackValue = 0;            // numbers and flags; the value of a fixed key
    const char* fallbackText = nullptr;  // texts
    double R::*fallbackMember = nullptr; // a double read earlier in the section...
    double fallbackFactor = 1.0;         // ... times this
    const char* offsetKey = nullptr;     // the second key of an input range
    const char* olderKey = nullptr;      // read when the key is missing (files of older versions)
    bool fixed = false;                  // written as fallbackValue; the file must hold exactly that
    bool writeOnly = false;              // written for the reader of the file, never read back
    bool notInFile = false;              // neither written nor read: a value the defaults set
    std::uint8_t readPass = 0;           // fields are read pass by pass, each in table order
    std::uint8_t group = 0;              // the group of settings a reset sets to their defaults
    std::uint8_t count = 0;              // elements of a list
    const char* failureLog = nullptr;    // logged before a required key fails the read
    std::size_t (*rowCount)() = nullptr; // an integer outside 0 .. rows - 1 reads as 0 (not with 0 rows)

    static constexpr CSettingsField Int(const char* key, std::int32_t R::*m, const char* format = "%d")
    {
        return {key, format, m, Get::Int};
    }
    static constexpr CSettingsField UInt(const char* key, std::uint32_t R::*m, const char* format = "%u")
    {
        return {key, format, m, Get::UInt};
    }
    static constexpr CSettingsField ULong(const char* key, std::uint32_t R::*m)
    {
        return {key, "%lu", m, Get::ULong};
    }
    static constexpr CSettingsField Bool(const char* key, bool R::*m, const char* format = "%d")
    {
        return {key, format, m, Get::Bool};
    }
    static constexpr CSettingsField Double(const char* key, double R::*m, const char* format)
    {
        return {key, format, m, Get::Double};
    }
    static constexpr CSettingsField Text(const char* key, std::string R::*m)
    {
        return {key, "%s", m, Get::Text};
    }
    static constexpr CSettingsField Pair(const char* key, double (R::*m)[2])
    {
        return {key, "%lf, %lf", m, Get::Pair};
    }
    static constexpr CSettingsField Pair(const char* key, std::int32_t (R::*m)[2])
    {
        return {key, "%d, %d", m, Get::Pair};
    }
    // The driver impedance, written as its display text.
    static constexpr CSettingsField Impedance(const char* key, std::int32_t R::*m)
    {
        return {key, "%s", m, Get::Impedance};
    }
    // A driver input range, written as its peak-to-peak and offset volts on two lines.
    static constexpr CSettingsField InputRange(const char* pkPkKey, const char* offsetKey, std::int32_t R::*m)
    {
        CSettingsField f{pkPkKey, "%lf", m, Get::InputRange};
        f.offsetKey = offsetKey;
        return f;
    }

    // Integers, written with the format after the key and ", " between them.
    static constexpr CSettingsField List(const char* key, std::vector<std::int32_t> R::*m, std::uint8_t count)
    {
        CSettingsField f{key, "%d", m, Get::List};
        f.count = count;
        return f;
    }

    constexpr CSettingsField Range(double lo, double hi) const
    {
        CSettingsField f = *this;
        f.min = lo;
        f.max = hi;
        return f;
    }
    constexpr CSettingsField Or(double value) const
    {
        CSettingsField f = *this;
        f.fallback = Fallback::Value;
        f.fallbackValue = value;
        return f;
    }
    constexpr CSettingsField OrText(const char* text) const
    {
        CSettingsField f = *this;
        f.fallback = Fallback::Value;
        f.fallbackText = text;
        return f;
    }
    constexpr CSettingsField OrMember(double R::*m, double factor = 1.0) const
    {
        CSettingsField f = *this;
        f.fallback = Fallback::Member;
        f.fallbackMember = m;
        f.fallbackFactor = factor;
        return f;
    }
    constexpr CSettingsField OrDefault() const
    {
        CSettingsField f = *this;
        f.fallback = Fallback::Default;
        return f;
    }
    constexpr CSettingsField OrUserDataRoot() const
    {
        CSettingsField f = *this;
        f.fallback = Fallback::UserDataRoot;
        return f;
    }
    constexpr CSettingsField OrOlderKey(const char* older) const
    {
        CSettingsField f = *this;
        f.olderKey = older;
        return f;
    }
    constexpr CSettingsField Fixed(double value) const
    {
        CSettingsField f = *this;
        f.fixed = true;
        f.fallbackValue = value;
        return f;
    }
    constexpr CSettingsField WriteOnly() const
    {
        CSettingsField f = *this;
        f.writeOnly = true;
        return f;
    }
    constexpr CSettingsField NotInFile() const
    {
        CSettingsField f = *this;
        f.notInFile = true;
        return f;
    }
    constexpr CSettingsField ReadInPass(std::uint8_t pass) const
    {
        CSettingsField f = *this;
        f.readPass = pass;
        return f;
    }
    constexpr CSettingsField InGroup(std::uint8_t g) const
    {
        CSettingsField f = *this;
        f.group = g;
        return f;
    }
    constexpr CSettingsField LogOnFailure(const char* line) const
    {
        CSettingsField f = *this;
        f.failureLog = line;
        return f;
    }
    constexpr CSettingsField BelowRowCount(std::size_t (*rows)()) const
    {
        CSettingsField f = *this;
        f.rowCount = rows;
        return f;
    }
    // Another writer's format for the same value.
    constexpr CSettingsField Format(const char* writerFormat) const
    {
        CSettingsField f = *this;
        f.format = writerFormat;
        return f;
    }
};
