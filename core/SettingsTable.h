#pragma once

#include "core/IniSection.h"
#include "core/SettingsField.h"
#include "core/SettingsText.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// The one writer loop and the one reader loop over a section's fields.
class CSettingsTable
{
public:
    template <class R>
    static void Write(CSettingsText& w, std::span<const CSettingsField<R>> fields, const R& r)
    {
        for (const CSettingsField<R>& f : fields)
            WriteField(w, f, r);
    }

    // Reads the section's keys into r. A required key that is missing or rejected by the ini
    // reader clears ok; an optional one takes its fall-back, unless the load has already failed.
    template <class R>
    static void Read(const CIniSection& s, std::span<const CSettingsField<R>> fields, R& r, bool& ok,
                     std::string_view userDataRoot)
    {
        for (const CSettingsField<R>& f : fields)
            if (!f.writeOnly)
                ReadField(s, f, r, ok, userDataRoot);
    }

    // The volts of a driver input range; 0 for an id the driver does not know.
    static double RangePkPk(std::int32_t id);
    static double RangeOffset(std::int32_t id);
    static std::string ImpedanceText(std::int32_t impedance);

private:
    template <class R> static void WriteField(CSettingsText& w, const CSettingsField<R>& f, const R& r)
    {
        using Get = typename CSettingsField<R>::Get;
        if (f.fixed) {
            w.Key(f.key, f.format, static_cast<std::int64_t>(f.fallbackValue));
            return;
        }
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                if constexpr (std::is_same_v<M, std::monostate>) {
                } else {
                    const auto& v = r.*m;
                    using T = std::remove_cvref_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                                  std::is_same_v<T, bool>) {
                        if (f.get == Get::Impedance)
                            w.Key(f.key, f.format, ImpedanceText(static_cast<std::int32_t>(v)));
                        else if (f.get == Get::InputRange) {
                            w.Key(f.key, f.format, RangePkPk(static_cast<std::int32_t>(v)));
                            w.Key(f.offsetKey, f.format, RangeOffset(static_cast<std::int32_t>(v)));
                        } else if (f.format[1] == 'd')
                            w.Key(f.key, f.format, static_cast<std::int64_t>(v));
                        else // "%u", "%lu": the 32-bit pattern, unsigned
                            w.Key(f.key, f.format, static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)));
                    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
                        w.Key(f.key, f.format, v);
                    } else {
                        w.Key(f.key, f.format, v[0], v[1]);
                    }
                }
            },
            f.member);
    }

    template <class R>
    static void ReadField(const CIniSection& s, const CSettingsField<R>& f, R& r, bool& ok,
                          std::string_view userDataRoot)
    {
        using Get = typename CSettingsField<R>::Get;
        using Fallback = typename CSettingsField<R>::Fallback;
        const bool required = f.fallback == Fallback::Required;
        // Required keys are read even after a failure, so that every bad value is logged; the
        // optional ones are not.
        if (!required && !ok)
            return;
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                if constexpr (std::is_same_v<M, std::monostate>) {
                } else {
                    auto& v = r.*m;
                    using T = std::remove_cvref_t<decltype(v)>;
                    bool good = false;
                    if constexpr (std::is_same_v<T, std::int32_t>) {
                        if (f.get == Get::Impedance)
                            good = s.GetImpedance(f.key, v);
                        else if (f.get == Get::InputRange)
                            good = s.GetInputRange(f.key, f.offsetKey, v);
                        else if (f.fixed)
                            good =
                                s.GetInt(f.key, v, 0, 0) && v == static_cast<std::int32_t>(f.fallbackValue);
                        else
                            good = s.GetInt(f.key, v, static_cast<std::int32_t>(f.min),
                                            static_cast<std::int32_t>(f.max));
                        if (!good && !required)
                            v = static_cast<std::int32_t>(f.fallbackValue);
                    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                        const auto lo = static_cast<std::uint32_t>(f.min);
                        const auto hi = static_cast<std::uint32_t>(f.max);
                        good =
                            f.get == Get::ULong ? s.GetULong(f.key, v, lo, hi) : s.GetUInt(f.key, v, lo, hi);
                        if (!good && !required)
                            v = static_cast<std::uint32_t>(f.fallbackValue);
                    } else if constexpr (std::is_same_v<T, bool>) {
                        std::int32_t b = v;
                        good = s.GetBool(f.key, b);
                        if (good || required)
                            v = b != 0;
                        else
                            v = f.fallbackValue != 0;
                    } else if constexpr (std::is_same_v<T, double>) {
                        good = s.GetDouble(f.key, v, f.min, f.max);
                        if (!good && f.fallback == Fallback::Member)
                            v = r.*f.fallbackMember;
                        else if (!good && !required)
                            v = f.fallbackValue;
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        good = s.GetString(f.key, v);
                        if (!good && f.olderKey)
                            good = s.GetString(f.olderKey, v);
                        if (!good && f.fallback == Fallback::UserDataRoot)
                            v = userDataRoot;
                        else if (!good && !required)
                            v = f.fallbackText;
                    } else if constexpr (std::is_same_v<T, double[2]>) {
                        good = s.GetDoubles(f.key, v, f.min, f.max);
                        if (!good && !required)
                            v[0] = v[1] = f.fallbackValue;
                    } else {
                        good = s.GetInts(f.key, v, static_cast<std::int32_t>(f.min),
                                         static_cast<std::int32_t>(f.max));
                        if (!good && !required)
                            v[0] = v[1] = static_cast<std::int32_t>(f.fallbackValue);
                    }
                    if (!good && required)
                        ok = false;
                }
            },
            f.member);
    }
};
