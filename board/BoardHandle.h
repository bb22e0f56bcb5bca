#pragma once

#include "kvx/BoardConfig.h"
#include "kvx/Calibration.h"

#include <boost/optional.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// The configuration and calibration database counts of a board's driver handle, with what has
// been read of them. A value type: copies share nothing, and the driver handle belongs to the
// driver. No lock: the caches make one handle usable by one thread at a time.
//
// Driver failures throw Tchar_exception "Error: Korvel...() return <code>"; refused conversions
// throw kvx_error 574. Nothing here catches them except the configuration read, element by
// element.
class board_handle
{
public:
    using calibration_values_t = std::map<kvx::calibration_db_id_t, std::int32_t>;

    // The handle of (system, board) while the driver library is loaded. Simulated boards get
    // none while the UseSimulator setting is on, so that a calibration on the simulator can never
    // reach a real board of the same numbers.
    board_handle(std::uint32_t system_id, std::uint32_t board_id);
    explicit board_handle(void* driver_handle);

    // Read once, at construction.
    void read_database_sizes();

    // Configuration database. While the UseSimulator setting is on it is a fixed list of four
    // entries that accepts writes and never changes.
    std::vector<kvx::board_config_entry_t> get_board_config_values();
    boost::optional<kvx::board_config_entry_t> find_board_config_value(kvx::config_db_id_t id);
    // Throws boost::bad_get when the item does not hold a date.
    boost::optional<kvx::date_t> get_board_config_date(kvx::config_db_id_t id);
    bool set_board_config_value(const kvx::board_config_entry_t& entry);
    bool set_board_config_values(const std::vector<kvx::board_config_entry_t>& entries);
    // False when the item is absent; written even when it already holds the date.
    bool set_board_config_date(kvx::config_db_id_t id, const kvx::date_t& date);
    // False when the options item is absent; boost::bad_get when it is not an option set.
    bool set_board_option(kvx::board_option_t option, bool add);

    // Calibration database.
    std::vector<kvx::calibration_info_t> get_calibration_infos();
    boost::optional<kvx::calibration_info_t>
    find_calibration_info(kvx::calibration_db_id_t kind, kvx::channel_t channel, kvx::input_range_t range,
                          kvx::impedance_t impedance, kvx::coupling_t coupling);
    // Empty when the driver refuses the store.
    std::vector<kvx::calibration_entry_t> get_calibration_entries(kvx::calibration_db_location_t store);
    static boost::optional<kvx::calibration_entry_t>
    find_calibration_entry(const std::vector<kvx::calibration_entry_t>& entries,
                           const kvx::calibration_info_t& info);
    // Every kind asked is in the result; one without an item or a stored entry reads 0.
    calibration_values_t read_calibration_values(kvx::calibration_db_location_t store, kvx::channel_t channel,
                                                 kvx::input_range_t range, kvx::impedance_t impedance,
                                                 kvx::coupling_t coupling,
                                                 const std::set<kvx::calibration_db_id_t>& kinds);
    // The entries to change come from store 2 whatever the store written; kinds without an entry
    // are skipped. False when nothing is left to write.
    bool write_calibration_values(kvx::calibration_db_location_t store, kvx::channel_t channel,
                                  kvx::input_range_t range, kvx::impedance_t impedance,
                                  kvx::coupling_t coupling, const calibration_values_t& values);
    bool set_calibration_entries(kvx::calibration_db_location_t store,
                                 const std::vector<kvx::calibration_entry_t>& entries);
    // Store 2 copied into store 3.
    bool commit_calibration();

    // Version tests: the library at 7.11.0 or later; the board's driver and type.
    static bool api_supports_databases();
    bool has_calibration_database() const;

    // Backups: compact JSON documents "<folder>/<model>-<serial>-<UTC date>.bdb" and ".cal"
    // (calibration store 3). True when written; every failure throws.
    bool export_board_config(const std::string& folder);
    bool export_calibration(const std::string& folder);
    static std::string make_backup_file_name(void* handle, const std::string& folder,
                                             std::uint32_t serial_number, const std::string& extension);

    // Backups read back, for tools and checks; the program itself never restores them. A
    // document that is not a backup of that kind throws Tchar_exception naming the file and the
    // fault, and nothing is returned of it.
    static std::vector<kvx::board_config_entry_t> read_board_config_backup(const std::filesystem::path& path);
    static std::vector<kvx::calibration_entry_t> read_calibration_backup(const std::filesystem::path& path);

    void* handle = nullptr;
    std::uint32_t config_count = 0;      // 0: no configuration database
    std::uint32_t calibration_count = 0; // 0: no calibration database

private:
    std::vector<kvx::c_calibration_info> fetch_calibration_records() const;
    std::uint32_t serial_number_for_backup();

    boost::optional<std::vector<kvx::calibration_info_t>> calibration_infos;
    boost::optional<std::vector<kvx::board_config_entry_t>> config_entries;
};

// Integer alternatives only: signed 8 and 16-bit values sign-extended, unsigned ones
// zero-extended, 32 and 64-bit values cut to their low 32 bits.
std::int32_t calibration_value_to_int(const kvx::calibration_value_t& value);
