/*
 * Keeps the driver calls out of the header's templates; a standard exception from a range lookup
 * becomes 0.0 here, so an id the driver rejects does not abort a settings write.
 */
#include "core/SettingsTable.h"

#include "core/StringConversion.h"
#include "kvx/Electrical.h"

#include <exception>

double CSettingsTable::RangePkPk(std::int32_t id)
{
    try {
        return kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(id));
    } catch (const std::exception&) {
        return 0.0;
    }
}

double CSettingsTable::RangeOffset(std::int32_t id)
{
    try {
        return kvx::input_range_offset_volts(static_cast<kvx::input_range_t>(id));
    } catch (const std::exception&) {
        return 0.0;
    }
}

std::string CSettingsTable::ImpedanceText(std::int32_t impedance)
{
    return ImpedanceToText(impedance);
}
