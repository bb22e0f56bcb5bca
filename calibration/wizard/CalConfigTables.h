#pragma once

#include "calibration/wizard/CalConfig.h"
#include "core/SettingsField.h"

#include <cstdint>
#include <span>
#include <string>

// The keys of "Calibrator.ini" and "FactoryCalibrator.ini", each declared once, in file order,
// with its format, range, fall-back and reset group. CCalConfig's reader, writer, defaults and
// resets walk these tables.
class CCalConfigTables
{
public:
    using Field = CSettingsField<CCalConfig>;

    struct Section
    {
        const char* name;
        std::span<const Field> fields;
        bool required; // missing: the read fails; else the members stay as they were
    };

    static constexpr const char* kHeaderSection = "KorvelCalibrator";
    static constexpr const char* kModePageSection = "Mode Page";
    static constexpr const char* kIdentityHeaderSection = "KorvelFactoryCalibrator";
    static constexpr const char* kIdentitySection = "Calibrator";

    // The first section of each file: the format version, always 1.
    static std::span<const Field> Header();
    // The mode key of files of an older format, read in place of the mode page's keys and
    // never written.
    static std::span<const Field> OlderMode();
    static std::span<const Field> ModePage();
    // Every section after [Mode Page], in file order (also the order in which they are read).
    static std::span<const Section> Sections();
    // Fields outside the file that SetDefaults and the resets set.
    static std::span<const Field> NotInFile();
    static std::span<const Field> Identity();
};
