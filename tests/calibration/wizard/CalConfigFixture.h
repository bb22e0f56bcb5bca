/*
 * Test support that reaches CCalConfig through the member pointers in its field tables, so a
 * readable field added there is picked up here too. AllFields lists the fields, NonDefault walks
 * that list to move values off their defaults, and Differences walks it again to name the members
 * in which two configs disagree. CalConfigTest supplies the surroundings that such comparisons run
 * in.
 */
#pragma once

#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalConfigTables.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace korvel::test {

using CalField = CCalConfigTables::Field;

// Every field of the file's tables and those outside the file, with the section name.
inline std::vector<std::pair<std::string, const CalField*>> AllFields()
{
    // The list keeps pointers into the tables, so the storage behind these accessors has to
    // outlive it. Fields from NotInFile get an empty section name, which Differences turns into
    // names such as "/CrossTalkAveragingCount".
    std::vector<std::pair<std::string, const CalField*>> all;
    for (const CalField& f : CCalConfigTables::ModePage())
        all.emplace_back("Mode Page", &f);
    for (const auto& section : CCalConfigTables::Sections())
        for (const CalField& f : section.fields)
            if (!f.writeOnly)
                all.emplace_back(section.name, &f);
    for (const CalField& f : CCalConfigTables::NotInFile())
        all.emplace_back("", &f);
    return all;
}

// Settings with a value unlike its default in every key and in every value outside the file,
// each within the key's range and written and read back alike with six digits.
inline CCalConfig NonDefault()
{
    CCalConfig c;
    for (const auto& [section, f] : AllFields()) {
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                // A field that holds monostate has no member behind it and is passed over.
                if constexpr (!std::is_same_v<M, std::monostate>) {
                    auto& v = c.*m;
                    using T = std::remove_cvref_t<decltype(v)>;
                    // A minimum that is not below the maximum means that the field has no range.
                    const bool ranged = f->min < f->max;
                    if constexpr (std::is_same_v<T, std::int32_t>) {
                        // Stepping down at the top keeps the value in range: a default of 1 in
                        // 0..1 becomes 0.
                        if (ranged)
                            v = v + 1 <= f->max ? v + 1 : v - 1;
                        else
                            v += 7;
                    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                        v = ranged && v + 7 > f->max ? v - 7 : v + 7;
                    } else if constexpr (std::is_same_v<T, double>) {
                        v = ranged ? f->min + (f->max - f->min) * 0.375 : v * 1.5 + 0.25;
                        // A range of 0..100 gives 37.5. A default already sitting there would stay
                        // unchanged, so it moves to 12.5 instead.
                        if (v == CCalConfig().*m)
                            v = f->min + (f->max - f->min) * 0.125;
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        v = "/home/kö/" + std::string(f->key) + " ü";
                    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                        // Keeps the length and writes the indexes backwards: three entries become
                        // 2, 1, 0.
                        for (std::size_t i = 0; i < v.size(); ++i)
                            v[i] = static_cast<std::int32_t>(v.size() - 1 - i);
                    } else if constexpr (std::is_same_v<T, std::int32_t[2]>) {
                        v[0] = 120;
                        v[1] = 340;
                    }
                }
            },
            f->member);
    }
    c.Impedance = 1;        // "1 MOhm"
    c.CouplingListItem = 2; // below the three couplings
    c.ExtpCustomFrequencyStep_hz = 33333333.333;
    c.Manufacturer = "Maker";
    c.Model = "M1";
    c.SerialNumber = "42";
    return c;
}

// "Section/Key" of every member that differs between the two (reals by six digits).
inline std::vector<std::string> Differences(const CCalConfig& a, const CCalConfig& b)
{
    std::vector<std::string> names;
    for (const auto& [section, f] : AllFields()) {
        bool same = true;
        std::visit(
            [&](auto m) {
                using M = decltype(m);
                if constexpr (!std::is_same_v<M, std::monostate>) {
                    const auto& x = a.*m;
                    const auto& y = b.*m;
                    using T = std::remove_cvref_t<decltype(x)>;
                    // The tolerance scales with x, so a zero in the first config matches only
                    // zero. 33333333.333 cut to six digits is 33333300, off by 33.3 where about
                    // 166.7 is allowed.
                    if constexpr (std::is_same_v<T, double>)
                        same = x == y || std::fabs(x - y) <= 5e-6 * std::fabs(x);
                    else if constexpr (std::is_array_v<T>)
                        same = x[0] == y[0] && x[1] == y[1];
                    else
                        same = x == y;
                }
            },
            f->member);
        if (!same)
            names.push_back(section + "/" + f->key);
    }
    return names;
}

// A temporary home and log, and CGlobal's option tables built (three couplings).
class CalConfigTest : public ::testing::Test
{
protected:
    // Both members are constructed before this body runs, so the tables are built with the home
    // and log in place.
    CalConfigTest() { CGlobal::Instance().BuildValueTables(); }

    std::filesystem::path File(const std::string& name) const { return home.Root() / name; }

    TempHome home;
    LogCapture log;
};

} // namespace korvel::test
