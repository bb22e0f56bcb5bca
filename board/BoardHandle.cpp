/*
 * Reads and writes a board's configuration and calibration databases through the driver API,
 * converting between the driver's parallel arrays of ids or records and 64-bit values and typed
 * kvx entries. The constructors query the entry counts, which later size the buffers and decide
 * whether a database is treated as present. Configuration entries are cached until a write;
 * calibration descriptions are cached for searches, while calibration values are fetched anew for
 * each request. Missing entries show up as an empty optional, zero or false, whereas most failing
 * driver calls throw Tchar_exception.
 */
#include "board/BoardHandle.h"

#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardCapabilities.h"

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>
#include <type_traits>

namespace {

constexpr std::uint32_t kSuccess = CDriverApi::kApiSuccess;

bool UseSimulator()
{
    return CConfig::Instance().UseSimulator;
}

std::vector<kvx::board_config_entry_t> SimulatedConfiguration()
{
    using kvx::config_db_id_t;
    return {
        {config_db_id_t::board_type, std::uint32_t{0}},
        {config_db_id_t::serial_number, std::uint32_t{9999}},
        {config_db_id_t::options, std::uint32_t{0}},
        {config_db_id_t::last_cal_date, kvx::date_t{2000, 1, 1}},
    };
}

// One description can cover several channels, ranges, impedances and couplings; it applies only if
// all four of its sets contain the wanted ids.
bool Contains(const kvx::calibration_info_t& info, kvx::channel_t channel, kvx::input_range_t range,
              kvx::impedance_t impedance, kvx::coupling_t coupling)
{
    return info.channels.count(channel) && info.impedances.count(impedance) &&
           info.couplings.count(coupling) && info.input_ranges.count(range);
}

// The value in the width of the entry's type: low bits kept, 64-bit types widened with zeros.
kvx::calibration_value_t ValueInType(kvx::calibration_db_type_t type, std::int32_t value)
{
    // Going through unsigned is what fills the upper half of 64-bit types with zeros: -1 becomes
    // 4294967295 as s64 and 255 as u8. Values too large are cut, not clamped, so 300 as u8 becomes
    // 44.
    const auto bits = static_cast<std::uint32_t>(value);
    using kvx::calibration_db_type_t;
    switch (type) {
    case calibration_db_type_t::s8:
        return static_cast<std::int8_t>(bits & 0xFF);
    case calibration_db_type_t::u8:
        return static_cast<std::uint8_t>(bits & 0xFF);
    case calibration_db_type_t::s16:
        return static_cast<std::int16_t>(bits & 0xFFFF);
    case calibration_db_type_t::u16:
        return static_cast<std::uint16_t>(bits & 0xFFFF);
    case calibration_db_type_t::s32:
        return static_cast<std::int32_t>(bits);
    case calibration_db_type_t::u32:
        return bits;
    case calibration_db_type_t::s64:
        return static_cast<std::int64_t>(bits);
    case calibration_db_type_t::u64:
        return static_cast<std::uint64_t>(bits);
    }
    // Reached for types outside the integer ones above, so that no value is written in a form it
    // doesn't have.
    throw std::runtime_error("Invalid type for cal value");
}

} // namespace

// The way back from ValueInType. Small types keep their numeric value, so the byte 0xC8 gives 200
// as u8 and -56 as s8. Wider types keep their low 32 bits, so 4294967295 comes back as -1. An
// alternative that isn't an integer throws.
std::int32_t calibration_value_to_int(const kvx::calibration_value_t& value)
{
    return boost::apply_visitor(
        [](auto v) -> std::int32_t {
            using T = decltype(v);
            if constexpr (!std::is_integral_v<T>)
                throw std::runtime_error("Invalid cdb value type");
            else if constexpr (sizeof(T) <= 2)
                return static_cast<std::int32_t>(v); // sign- or zero-extended by T
            else
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        },
        static_cast<const kvx::calibration_value_variant_t&>(value));
}

board_handle::board_handle(std::uint32_t system_id, std::uint32_t board_id)
{
    // Without a loaded driver, or with the simulator, no board is looked up and the handle keeps
    // its initial value.
    if (theDriverApi.IsLoaded() && !UseSimulator())
        handle = theDriverApi.GetBoardBySystemID(system_id, board_id);
    read_database_sizes();
}

board_handle::board_handle(void* driver_handle) : handle(driver_handle)
{
    read_database_sizes();
}

void board_handle::read_database_sizes()
{
    std::uint32_t count = 0;
    // A null buffer of length 0 asks for the count alone. A failed query leaves the count at 0,
    // which the other methods treat as a board without that database.
    config_count = theDriverApi.GetBoardConfigInfos(handle, nullptr, 0, &count) == kSuccess ? count : 0;
    count = 0;
    calibration_count = theDriverApi.GetCalibrationInfos(handle, nullptr, 0, &count) == kSuccess ? count : 0;
}

std::vector<kvx::board_config_entry_t> board_handle::get_board_config_values()
{
    if (config_entries)
        return *config_entries;
    if (UseSimulator()) {
        // Has to match the number of entries in SimulatedConfiguration, as set_board_config_values
        // and others judge by this count.
        config_count = 4;
        return SimulatedConfiguration();
    }
    if (config_count == 0)
        return {};

    // Two calls are needed: the first fills in the ids, and the second takes those ids and returns
    // their values in the same order.
    std::vector<std::uint32_t> ids(config_count, 0);
    std::vector<std::uint64_t> values(config_count, 0);
    std::uint32_t rc = theDriverApi.GetBoardConfigInfos(handle, ids.data(), config_count, nullptr);
    if (rc != kSuccess)
        throw Tchar_exception(fmt::format("Error: KorvelGetBoardConfigInfos() return {}", rc));
    rc = theDriverApi.GetBoardConfigValues(handle, ids.data(), values.data(), config_count);
    if (rc != kSuccess)
        throw Tchar_exception(fmt::format("Error: KorvelGetBoardConfigValues() return {}", rc));

    std::vector<kvx::board_config_entry_t> entries;
    entries.reserve(config_count);
    for (std::uint32_t i = 0; i < config_count; ++i) {
        // The try block sits inside the loop so that one entry that can't be converted is logged
        // and left out while the rest survive. The result can therefore be shorter than
        // config_count.
        try {
            const auto item = static_cast<std::int32_t>(ids[i]);
            kvx::board_config_entry_t entry;
            entry.id = kvx::from_c<kvx::config_db_id_t>(item);
            // The raw 64 bits carry no type, so the id has to go along to tell how they are read.
            entry.value = kvx::from_c<kvx::board_config_value_t>(values[i], item);
            entries.push_back(std::move(entry));
        } catch (const std::exception& e) {
            LogPrintf("Error parsing internal database element: %s\n", e.what());
        }
    }
    // Stored only after both driver calls succeeded, so a failed read is tried again next time.
    // The caller gets a separate copy.
    config_entries = entries;
    return entries;
}

boost::optional<kvx::board_config_entry_t> board_handle::find_board_config_value(kvx::config_db_id_t id)
{
    // Moving the entry out is allowed because the loop runs over a returned copy, not over the
    // cache.
    for (auto& entry : get_board_config_values())
        if (entry.id == id)
            return std::move(entry);
    return boost::none;
}

boost::optional<kvx::date_t> board_handle::get_board_config_date(kvx::config_db_id_t id)
{
    const auto entry = find_board_config_value(id);
    if (!entry)
        return boost::none;
    // Throws if the entry holds something other than a date, so the id must name a date entry.
    return boost::get<kvx::date_t>(entry->value);
}

bool board_handle::set_board_config_value(const kvx::board_config_entry_t& entry)
{
    return set_board_config_values({entry});
}

bool board_handle::set_board_config_values(const std::vector<kvx::board_config_entry_t>& entries)
{
    // The simulator accepts the write without storing it; later reads return the same fixed
    // entries.
    if (UseSimulator())
        return true;
    if (config_count == 0)
        return false;

    std::vector<std::uint32_t> ids;
    std::vector<std::uint64_t> values;
    ids.reserve(entries.size());
    values.reserve(entries.size());
    for (const auto& entry : entries) {
        ids.push_back(kvx::to_c(entry.id));
        // A text goes as the address of the caller's own string, alive for the call: the shared
        // buffer of kvx::to_c would hold only the last of several texts by the time they are sent.
        if (const auto* text = boost::get<std::string>(&entry.value))
            values.push_back(reinterpret_cast<std::uintptr_t>(text->c_str()));
        else
            values.push_back(kvx::to_c(entry.value));
    }
    const std::uint32_t rc = theDriverApi.SetBoardConfigValues(handle, ids.data(), values.data(),
                                                               static_cast<std::uint32_t>(entries.size()));
    if (rc != kSuccess)
        throw Tchar_exception(fmt::format("Error: KorvelSetBoardConfigValues() return {}", rc));

    // The cache is dropped and filled again at once, so later reads show what the driver now holds
    // and not what was asked for. This read can throw although the write itself has succeeded.
    config_entries = boost::none;
    get_board_config_values();
    return true;
}

bool board_handle::set_board_config_date(kvx::config_db_id_t id, const kvx::date_t& date)
{
    // Only existing entries can be changed; a missing one gives false and isn't created.
    auto entry = find_board_config_value(id);
    if (!entry)
        return false;
    entry->value = date;
    return set_board_config_value(*entry);
}

bool board_handle::set_board_option(kvx::board_option_t option, bool add)
{
    auto entry = find_board_config_value(kvx::config_db_id_t::options);
    if (!entry)
        return false;
    const auto& options = boost::get<kvx::board_option_set_t>(entry->value);
    // options refers into entry->value, so the change is made on a copy. After the assignment
    // below, options must not be used for the old set any more.
    kvx::board_option_set_t changed = options;
    if (add)
        changed.insert(option);
    else
        changed.erase(option);
    if (changed != options)
        entry->value = std::move(changed);
    // An unchanged set is written as well, so the result still reflects a real driver write.
    return set_board_config_value(*entry);
}

std::vector<kvx::c_calibration_info> board_handle::fetch_calibration_records() const
{
    std::vector<kvx::c_calibration_info> records(calibration_count, kvx::c_calibration_info{});
    // The buffer is sized by the count taken at construction, so callers test for a count of 0
    // before coming here.
    const std::uint32_t rc =
        theDriverApi.GetCalibrationInfos(handle, records.data(), calibration_count, nullptr);
    if (rc != kSuccess)
        throw Tchar_exception(fmt::format("Error: KorvelGetCalibrationInfos() return {}", rc));
    return records;
}

std::vector<kvx::calibration_info_t> board_handle::get_calibration_infos()
{
    if (calibration_count == 0)
        return {};
    const auto records = fetch_calibration_records();
    std::vector<kvx::calibration_info_t> infos;
    infos.reserve(records.size());
    for (const auto& record : records)
        infos.push_back(kvx::from_c<kvx::calibration_info_t>(record));
    return infos;
}

boost::optional<kvx::calibration_info_t> board_handle::find_calibration_info(kvx::calibration_db_id_t kind,
                                                                             kvx::channel_t channel,
                                                                             kvx::input_range_t range,
                                                                             kvx::impedance_t impedance,
                                                                             kvx::coupling_t coupling)
{
    if (calibration_count == 0)
        return boost::none;
    // Filled by the first search and not dropped again in this class's code, because writes change
    // values and not descriptions.
    if (!calibration_infos)
        calibration_infos = get_calibration_infos();
    // If several descriptions match, the first in driver order wins.
    for (const auto& info : *calibration_infos)
        if (info.id == kind && Contains(info, channel, range, impedance, coupling))
            return info;
    return boost::none;
}

std::vector<kvx::calibration_entry_t>
board_handle::get_calibration_entries(kvx::calibration_db_location_t store)
{
    if (calibration_count == 0)
        return {};
    const auto records = fetch_calibration_records();
    std::vector<std::uint64_t> values(calibration_count, 0);
    const std::uint32_t rc = theDriverApi.GetCalibrationValues(handle, kvx::to_c(store), records.data(),
                                                               values.data(), calibration_count);
    // A store whose values can't be read gives an empty list instead of an exception, so readers
    // see zeros and writers find nothing to change.
    if (rc != kSuccess)
        return {};

    std::vector<kvx::calibration_entry_t> entries;
    entries.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        kvx::calibration_entry_t entry;
        entry.info = kvx::from_c<kvx::calibration_info_t>(records[i]);
        // The record's type decides how the raw 64 bits are understood, just as the id does for
        // configuration values.
        const auto type = kvx::from_c<kvx::calibration_db_type_t>(records[i].type);
        entry.value = kvx::from_c<kvx::calibration_value_t>(values[i], type);
        entries.push_back(std::move(entry));
    }
    return entries;
}

boost::optional<kvx::calibration_entry_t>
board_handle::find_calibration_entry(const std::vector<kvx::calibration_entry_t>& entries,
                                     const kvx::calibration_info_t& info)
{
    // The whole description is compared, not just the kind, since one kind can have many entries
    // for different channels and ranges.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const kvx::calibration_entry_t& entry) { return entry.info == info; });
    if (it == entries.end())
        return boost::none;
    return *it;
}

board_handle::calibration_values_t board_handle::read_calibration_values(
    kvx::calibration_db_location_t store, kvx::channel_t channel, kvx::input_range_t range,
    kvx::impedance_t impedance, kvx::coupling_t coupling, const std::set<kvx::calibration_db_id_t>& kinds)
{
    // The store is fetched once and searched for each kind, which spares a driver round trip per
    // kind.
    const auto entries = get_calibration_entries(store);
    calibration_values_t result;
    for (const auto kind : kinds) {
        // The map slot is created as 0 before the lookups, so each requested kind is in the result
        // even when the database has no entry for it, and callers may use at().
        std::int32_t& value = result[kind];
        value = 0;
        const auto info = find_calibration_info(kind, channel, range, impedance, coupling);
        if (!info)
            continue;
        if (const auto entry = find_calibration_entry(entries, *info))
            value = calibration_value_to_int(entry->value);
    }
    return result;
}

bool board_handle::write_calibration_values(kvx::calibration_db_location_t store, kvx::channel_t channel,
                                            kvx::input_range_t range, kvx::impedance_t impedance,
                                            kvx::coupling_t coupling, const calibration_values_t& values)
{
    // The entries come from store_2 whatever store is being written; they supply the record and
    // type, and only the value is replaced. A kind that store_2 doesn't offer is skipped.
    const auto current = get_calibration_entries(kvx::calibration_db_location_t::store_2);
    std::vector<kvx::calibration_entry_t> changed;
    for (const auto& [kind, value] : values) {
        const auto info = find_calibration_info(kind, channel, range, impedance, coupling);
        if (!info)
            continue;
        auto entry = find_calibration_entry(current, *info);
        if (!entry)
            continue;
        entry->value = ValueInType(entry->info.type, value);
        changed.push_back(std::move(*entry));
    }
    // Nothing matched, so nothing is sent. With three kinds given and only one found, that one is
    // written and the result is true.
    if (changed.empty())
        return false;
    return set_calibration_entries(store, changed);
}

bool board_handle::set_calibration_entries(kvx::calibration_db_location_t store,
                                           const std::vector<kvx::calibration_entry_t>& entries)
{
    if (entries.empty())
        return false;
    std::vector<kvx::c_calibration_info> records;
    std::vector<std::uint64_t> values;
    records.reserve(entries.size());
    values.reserve(entries.size());
    for (const auto& entry : entries) {
        // Records and values are parallel arrays, so both get exactly one element per entry, in
        // the same order.
        records.push_back(kvx::to_c(entry.info));
        values.push_back(kvx::to_c(entry.value));
    }
    const std::uint32_t rc = theDriverApi.SetCalibrationValues(
        handle, kvx::to_c(store), records.data(), values.data(), static_cast<std::uint32_t>(entries.size()));
    if (rc != kSuccess)
        throw Tchar_exception(fmt::format("Error: KorvelSetCalibrationValues() return {}", rc));
    return true;
}

bool board_handle::commit_calibration()
{
    // Copies the full content of store_2 to store_3. If store_2 can't be read its list is empty,
    // and set_calibration_entries then returns false without writing.
    return set_calibration_entries(kvx::calibration_db_location_t::store_3,
                                   get_calibration_entries(kvx::calibration_db_location_t::store_2));
}

bool board_handle::api_supports_databases()
{
    // Depends on the installed API alone and not on the board; has_calibration_database answers
    // for the board.
    return theDriverApi.GetApiVersion().AtLeast(VersionTriple(7, 11, 0));
}

bool board_handle::has_calibration_database() const
{
    std::uint8_t major = 0, minor = 0, patch = 0;
    // The decision needs the driver's version as well as the board type. A failed version query
    // throws, so it can't be mistaken for a board without a database.
    const std::uint32_t rc = theDriverApi.GetDriverVersion(&major, &minor, &patch);
    if (rc != kSuccess)
        throw Tchar_exception(fmt::format("Error: KorvelGetDriverVersion() return {}", rc));
    const auto type =
        kvx::from_c<kvx::board_type_t>(static_cast<std::int32_t>(theDriverApi.GetBoardKind(handle)));
    return kvu::has_calibration_database(type, kvu::version_triple_t{major, minor, patch});
}
