// The JSON backups of a board's two databases.

#include "board/BoardHandle.h"

#include "board/DriverApi.h"
#include "board/SafeFileName.h"
#include "core/ErrorText.h"
#include "core/Tchar_exception.h"
#include "kvx/JsonForms.h"
#include "platform/Tick.h"

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

// Flooring to whole days takes the date in UTC, so backup names change at UTC midnight whatever
// the local time zone. The zero padding, as in 2024-03-05, makes the dates sort as text.
std::string TodayUtc()
{
    using namespace std::chrono;
    const year_month_day today{floor<days>(platform::WallClockNow())};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(today.year()),
                       static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
}

// The document is made whole before the file is touched, so that a value that cannot be
// written never replaces an earlier backup of the same name by a partial one.
template <class Entries> bool WriteBackup(const std::string& path, const Entries& entries)
{
    nlohmann::json document; // null for a database without entries
    for (const auto& entry : entries)
        document.push_back(entry);
    // dump() throws on a string that is not valid UTF-8, and at this point an earlier backup is
    // still untouched.
    const std::string text = document.dump();

    std::ofstream file;
    // With failbit in the mask, a failed open or close throws std::ios_base::failure. The explicit
    // close matters: the destructor would swallow a failure of the last flush.
    file.exceptions(std::ios_base::failbit);
    file.open(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    return true;
}

template <class Entry> std::vector<Entry> ReadBackup(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios_base::in | std::ios_base::binary);
    if (!file)
        throw Tchar_exception(fmt::format("Open \"{}\" failed -- {}", path.string(), ErrorText(errno)));
    std::ostringstream text;
    // An empty file leaves the text empty, which the parser rejects below as malformed. It is not
    // read as a database without entries.
    text << file.rdbuf();

    std::vector<Entry> entries;
    try {
        const auto document = nlohmann::json::parse(text.str());
        // WriteBackup writes null when there are no entries, so null reads back as an empty list.
        if (document.is_null())
            return entries;
        // Iterating would also accept an object or a single scalar, so anything but an array has
        // to be refused here.
        if (!document.is_array())
            throw std::runtime_error("the document is not an array");
        entries.reserve(document.size());
        for (const auto& element : document)
            entries.push_back(element.template get<Entry>());
    } catch (const std::exception& e) {
        // Syntax errors, the array check and failed element conversions all end here, so callers
        // get one exception type that names the file.
        throw Tchar_exception(
            fmt::format("Malformed board database backup \"{}\": {}", path.string(), e.what()));
    }
    return entries;
}

} // namespace

std::uint32_t board_handle::serial_number_for_backup()
{
    // Without the item the serial number is 0, which shows as 000000 in the file name. An item of
    // another type throws boost::bad_get.
    const auto entry = find_board_config_value(kvx::config_db_id_t::serial_number);
    return entry ? boost::get<std::uint32_t>(entry->value) : 0;
}

std::string board_handle::make_backup_file_name(void* handle, const std::string& folder,
                                                std::uint32_t serial_number, const std::string& extension)
{
    const auto type =
        kvx::from_c<kvx::board_type_t>(static_cast<std::int32_t>(theDriverApi.GetBoardKind(handle)));
    // The serial number is padded to six digits: 1234 becomes 001234.
    const std::string name = fmt::format("{}-{:06}-{}.{}", type, serial_number, TodayUtc(), extension);
    // Only the name goes through SafeFileName; the folder is used as given, so its separators
    // survive.
    return fmt::format("{}/{}", folder, SafeFileName(name));
}

bool board_handle::export_board_config(const std::string& folder)
{
    const std::string path = make_backup_file_name(handle, folder, serial_number_for_backup(), "bdb");
    return WriteBackup(path, get_board_config_values());
}

bool board_handle::export_calibration(const std::string& folder)
{
    const std::string path = make_backup_file_name(handle, folder, serial_number_for_backup(), "cal");
    return WriteBackup(path, get_calibration_entries(kvx::calibration_db_location_t::store_3));
}

std::vector<kvx::board_config_entry_t>
board_handle::read_board_config_backup(const std::filesystem::path& path)
{
    return ReadBackup<kvx::board_config_entry_t>(path);
}

std::vector<kvx::calibration_entry_t> board_handle::read_calibration_backup(const std::filesystem::path& path)
{
    return ReadBackup<kvx::calibration_entry_t>(path);
}
