/*
 * Moves records to and from settings text by walking a table of CSettingsField entries, so the
 * same list drives writing, reading and resetting. For each entry the member pointer is visited:
 * the member's type picks the branch at compile time, then the getter, fall-back and flags refine
 * it at run time. The class keeps no state of its own. A load's outcome travels in the caller's ok
 * flag, which is cleared here but never set, so it must be true before the first section is read.
 */
#pragma once

#include "core/IniSection.h"
#include "core/LogFile.h"
#include "core/SettingsField.h"
#include "core/SettingsText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The one writer loop and the one reader loop over a section's fields.
class CSettingsTable
{
public:
    // Lines come out in table order whatever the read pass. Write-only and fixed fields are
    // written too; only notInFile leaves one out.
    template <class R>
    static void Write(CSettingsText& w, std::span<const CSettingsField<R>> fields, const R& r)
    {
        for (const CSettingsField<R>& f : fields)
            if (!f.notInFile)
                WriteField(w, f, r);
    }

    // What a failing required key does to the rest of a section.
    enum class OnFailure
    {
        ReadOn, // the other required keys are still read, so that every bad value is logged
        Stop    // nothing more is read: later members keep their values
    };

    // Reads the section's keys into r, pass by pass (CSettingsField::readPass), each pass in
    // table order. A required key that is missing or rejected by the ini reader clears ok; an
    // optional one takes its fall-back, unless the load has already failed. Fallback::Default
    // takes the member of defaults.
    template <class R>
    static void Read(const CIniSection& s, std::span<const CSettingsField<R>> fields, R& r, bool& ok,
                     std::string_view userDataRoot, OnFailure onFailure = OnFailure::ReadOn,
                     const R* defaults = nullptr)
    {
        std::uint8_t passes = 1;
        // Ends at one more than the highest readPass: fields in passes 0, 0 and 2 give 3, and pass
        // 1 then matches nothing. readPass must stay below 255 for the sum to fit.
        for (const CSettingsField<R>& f : fields)
            passes = f.readPass >= passes ? static_cast<std::uint8_t>(f.readPass + 1) : passes;
        // Passes let a field be read after one that stands below it in the file. A fall-back taken
        // from another member relies on this order, because it uses whatever that member holds at
        // that moment.
        for (std::uint8_t pass = 0; pass < passes; ++pass)
            for (const CSettingsField<R>& f : fields) {
                if (f.readPass != pass || f.writeOnly || f.notInFile)
                    continue;
                ReadField(s, f, r, ok, userDataRoot, defaults);
                // Tested after the field is handled, so the key that fails has already been logged
                // when the section is left.
                if (!ok && onFailure == OnFailure::Stop)
                    return;
            }
    }

    // Sets the members of the fields that inGroup(group) picks to their values in defaults.
    template <class R, class Pick>
    static void SetDefaults(std::span<const CSettingsField<R>> fields, R& r, const R& defaults, Pick inGroup)
    {
        // Only the group decides here, so fields marked notInFile are reset as well, which is how
        // they get a value.
        for (const CSettingsField<R>& f : fields)
            if (inGroup(f.group))
                std::visit(
                    [&](auto m) {
                        if constexpr (!std::is_same_v<decltype(m), std::monostate>)
                            CopyMember(r.*m, defaults.*m);
                    },
                    f.member);
    }

    // The volts of a driver input range; 0 for an id the driver does not know.
    static double RangePkPk(std::int32_t id);
    static double RangeOffset(std::int32_t id);
    static std::string ImpedanceText(std::int32_t impedance);

private:
    // Built-in arrays cannot be assigned, so the two-element members are copied element by
    // element.
    template <class T> static void CopyMember(T& to, const T& from)
    {
        if constexpr (std::is_array_v<T>)
            std::copy(std::begin(from), std::end(from), std::begin(to));
        else
            to = from;
    }
    // Whether a printf format converts with %d (or %ld, %i): signed, else unsigned.
    static bool SignedFormat(std::string_view format)
    {
        // Only the last character is looked at, so a format must end in its conversion: "%d"
        // counts as signed and "0x%08X" as unsigned, but "%d V" would count as unsigned too.
        return !format.empty() && (format.back() == 'd' || format.back() == 'i');
    }

    template <class R> static void WriteField(CSettingsText& w, const CSettingsField<R>& f, const R& r)
    {
        using Get = typename CSettingsField<R>::Get;
        // Comes before the visit because the record is not consulted: the constant is written even
        // when the field has no member. Any fraction in it is dropped.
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
                    // Going through uint32_t first stops a negative number from being
                    // sign-extended to 64 bits: -1 is written as -1 with "%d" but as 0xFFFFFFFF
                    // with "0x%08X". A bool becomes 0 or 1.
                    if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                                  std::is_same_v<T, bool>) {
                        if (f.get == Get::Impedance)
                            w.Key(f.key, f.format, ImpedanceText(static_cast<std::int32_t>(v)));
                        else if (f.get == Get::InputRange) {
                            // The id itself is not written, only its volts under two keys; the
                            // reader needs both keys to find the range again.
                            w.Key(f.key, f.format, RangePkPk(static_cast<std::int32_t>(v)));
                            w.Key(f.offsetKey, f.format, RangeOffset(static_cast<std::int32_t>(v)));
                        } else if (SignedFormat(f.format)) // the 32-bit pattern, signed
                            w.Key(f.key, f.format,
                                  static_cast<std::int64_t>(
                                      static_cast<std::int32_t>(static_cast<std::uint32_t>(v))));
                        else // "%u", "%lu", "0x%08X": the 32-bit pattern, unsigned
                            w.Key(f.key, f.format, static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)));
                    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
                        w.Key(f.key, f.format, v);
                    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                        // The vector's own size, not f.count, sets how many numbers are written: a
                        // key K holding 3 and 5 gives "K, 3, 5", and an empty vector gives the key
                        // alone.
                        w.text += f.key;
                        for (const std::int32_t element : v) {
                            w.text += ", ";
                            platform::FormatTo(w.text, f.format, static_cast<std::int64_t>(element));
                        }
                        w.text += '\n';
                    } else {
                        // Only the two-element arrays are left here; their one format takes both
                        // values.
                        w.Key(f.key, f.format, v[0], v[1]);
                    }
                }
            },
            f.member);
    }

    // The getter for the member's type runs first, then the fall-back if it failed, and last the
    // check that clears ok. A missing optional key therefore never fails the load.
    template <class R>
    static void ReadField(const CIniSection& s, const CSettingsField<R>& f, R& r, bool& ok,
                          std::string_view userDataRoot, const R* defaults)
    {
        using Get = typename CSettingsField<R>::Get;
        using Fallback = typename CSettingsField<R>::Fallback;
        const bool required = f.fallback == Fallback::Required;
        // Required keys are read even after a failure, so that every bad value is logged; the
        // optional ones are not.
        if (!required && !ok)
            return;
        const bool byValue = f.fallback == Fallback::Value;
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                // With no member to fill, the key is not looked up and ok stays as it is.
                if constexpr (std::is_same_v<M, std::monostate>) {
                } else {
                    // A reference into the record, so most getters below store straight into the
                    // member.
                    auto& v = r.*m;
                    using T = std::remove_cvref_t<decltype(v)>;
                    bool good = false;
                    if constexpr (std::is_same_v<T, std::int32_t>) {
                        // A fixed key passes 0, 0 as its limits, which means no range check, and
                        // then compares the number read with the constant. Any other number counts
                        // as a failed read.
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
                        if (!good && byValue)
                            v = static_cast<std::int32_t>(f.fallbackValue);
                        // Applies only to a value that was read, not to a fall-back. With 5 rows,
                        // 4 stays while 7 and -1 become 0, and the read still counts as good.
                        if (good && f.rowCount) {
                            const std::size_t rows = f.rowCount();
                            if (rows != 0 && (v < 0 || static_cast<std::size_t>(v) >= rows))
                                v = 0;
                        }
                    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                        // The limits are kept as doubles, which hold every 32-bit integer exactly;
                        // for an unsigned field they must not be negative.
                        const auto lo = static_cast<std::uint32_t>(f.min);
                        const auto hi = static_cast<std::uint32_t>(f.max);
                        good =
                            f.get == Get::ULong ? s.GetULong(f.key, v, lo, hi) : s.GetUInt(f.key, v, lo, hi);
                        if (!good && byValue)
                            v = static_cast<std::uint32_t>(f.fallbackValue);
                    } else if constexpr (std::is_same_v<T, bool>) {
                        // The getter works on an integer, so a copy stands in for the flag. It
                        // starts from the present value, so a getter that leaves it alone leaves
                        // the member unchanged.
                        std::int32_t b = v;
                        good = s.GetBool(f.key, b);
                        if (good || required)
                            v = b != 0;
                        else if (byValue)
                            v = f.fallbackValue != 0;
                    } else if constexpr (std::is_same_v<T, double>) {
                        // The member fall-back scales another double of the same record: 2.5 with
                        // factor 10 gives 25. That double must already have been read, in an
                        // earlier pass or higher in the table.
                        good = s.GetDouble(f.key, v, f.min, f.max);
                        if (!good && f.fallback == Fallback::Member)
                            v = r.*f.fallbackMember * f.fallbackFactor;
                        else if (!good && byValue)
                            v = f.fallbackValue;
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        // The older key is tried only when the current one gives nothing, so the
                        // current key wins where a file has both. The fall-backs apply once both
                        // have failed.
                        good = s.GetString(f.key, v);
                        if (!good && f.olderKey)
                            good = s.GetString(f.olderKey, v);
                        if (!good && f.fallback == Fallback::UserDataRoot)
                            v = userDataRoot;
                        else if (!good && byValue)
                            v = f.fallbackText ? f.fallbackText : "";
                    } else if constexpr (std::is_same_v<T, double[2]>) {
                        // Both elements share one pair of limits and one fall-back value.
                        good = s.GetDoubles(f.key, v, f.min, f.max);
                        if (!good && byValue)
                            v[0] = v[1] = f.fallbackValue;
                    } else if constexpr (std::is_same_v<T, std::int32_t[2]>) {
                        good = s.GetInts(f.key, v, static_cast<std::int32_t>(f.min),
                                         static_cast<std::int32_t>(f.max));
                        if (!good && byValue)
                            v[0] = v[1] = static_cast<std::int32_t>(f.fallbackValue);
                    } else {
                        // Whole or not at all: a list that fails part way changes nothing.
                        std::vector<std::int32_t> read(f.count, 0);
                        good = s.GetInts(f.key, read, static_cast<std::int32_t>(f.min),
                                         static_cast<std::int32_t>(f.max));
                        // The fall-back also yields f.count elements: a count of 3 with value 1
                        // gives 1, 1, 1.
                        if (good)
                            v = std::move(read);
                        else if (byValue)
                            v.assign(f.count, static_cast<std::int32_t>(f.fallbackValue));
                    }
                    // Handled once for all member types, after their own branches. Without a
                    // defaults record the member is not touched here.
                    if (!good && f.fallback == Fallback::Default && defaults)
                        CopyMember(v, defaults->*m);
                    // Reached for required keys even when ok is already false, so each bad one
                    // logs its own line.
                    if (!good && required) {
                        if (f.failureLog)
                            LogPrintf("%s", f.failureLog);
                        ok = false;
                    }
                }
            },
            f.member);
    }
};
