#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

// One section of a file read by CIniFile: its keys and values, compared exactly. The typed
// getters return false for an absent key (never logged) and for a value that does not convert
// or lies out of range (logged with the section, key and value); the caller then keeps its
// default. List getters read "a, b, c" into the given span: elements converted before a
// failure are already stored, elements without a piece keep their value. A range check is
// made only when min < max.
class CIniSection
{
public:
    explicit CIniSection(std::string name) : m_name(std::move(name)) {}

    const std::string& Name() const { return m_name; }
    // The last value set for a key wins.
    void SetValue(std::string key, std::string value);

    bool GetString(std::string_view key, std::string& text) const;

    // Integers as the C library reads them in base 0: "0x10" is hexadecimal, "010" octal.
    bool GetInts(std::string_view key, std::span<std::int32_t> values, std::int32_t min,
                 std::int32_t max) const;
    bool GetUInts(std::string_view key, std::span<std::uint32_t> values, std::uint32_t min,
                  std::uint32_t max) const;
    bool GetLongs(std::string_view key, std::span<std::int32_t> values, std::int32_t min,
                  std::int32_t max) const;
    bool GetULongs(std::string_view key, std::span<std::uint32_t> values, std::uint32_t min,
                   std::uint32_t max) const;
    // Always with "." as the decimal point, whatever the process locale.
    bool GetDoubles(std::string_view key, std::span<double> values, double min, double max) const;

    bool GetInt(std::string_view key, std::int32_t& value, std::int32_t min, std::int32_t max) const;
    bool GetUInt(std::string_view key, std::uint32_t& value, std::uint32_t min, std::uint32_t max) const;
    bool GetULong(std::string_view key, std::uint32_t& value, std::uint32_t min, std::uint32_t max) const;
    bool GetDouble(std::string_view key, double& value, double min, double max) const;
    // 0 or 1.
    bool GetBool(std::string_view key, std::int32_t& value) const;

    // The driver impedance whose display text, key or wide text ("50 Ohm", "50_ohm", "50 Ω")
    // the whole value is.
    bool GetImpedance(std::string_view key, std::int32_t& impedance) const;
    // The first valid input range of the driver support library whose peak-to-peak and offset
    // volts equal the two values exactly.
    bool GetInputRange(std::string_view pkPkKey, std::string_view offsetKey,
                       std::int32_t& inputRangeId) const;

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    const std::string* Find(std::string_view key) const;
    template <class T, class Convert, class Report>
    bool GetList(std::string_view key, std::span<T> values, T min, T max, Convert convert,
                 Report report) const;

    std::string m_name;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_values;
};
