/*
 * Turns what the board factory, the driver library, the open board and the operating system report
 * into label and value pairs for display. Rows appear in the order they are appended, so the order
 * of the calls is the order on screen. A factory query that reports failure leaves out its rows
 * and the rest still follow. BoardRows begins with facts of the computer, goes on to identity,
 * interface and versions, and ends with either the configuration database or the serial EEPROM,
 * not both.
 */
#include "tools/diag/InfoRows.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardHandle.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/DriverLibraryVersion.h"
#include "board/EepromOptionFlags.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/NumericHelpers.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "platform/Format.h"
#include "resources/StringIds.h"

#include <QDate>
#include <boost/variant/get.hpp>
#include <cerrno>
#include <exception>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/utsname.h>

namespace info {

namespace {

constexpr const char* kInsertBoardItems = "CInfoDlg::InsertBoardItems";
// Matches no case of ArchitectureText, so it is shown as "unknown".
constexpr int kArchitectureUnknown = 0xFFFF;

// A shell-style value of os-release: quotes taken off, backslash escapes undone.
std::string Unquote(std::string_view value)
{
    // The size test keeps a lone quote character from serving as both its own opening and closing
    // quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        // Shell single quotes take everything literally, so backslashes inside them stay.
        if (quote == '\'')
            return std::string(value);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Skipping the backslash lets the next character through unchanged: a\"b becomes a"b.
            // A backslash at the very end has nothing to escape and is kept.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

void Add(Rows& rows, std::uint32_t nameId, std::string value)
{
    rows.push_back({LoadResString(nameId), std::move(value)});
}

// The open board of that id when the open system is the one shown: same factory, same id.
CBoard* OpenBoardOf(CBoardFactory& factory, std::uint32_t systemId, std::uint32_t boardId)
{
    const auto& system = CGlobal::Instance().m_boardSystem;
    // The id alone would let an open simulated system pass for a real one of the same number, or
    // the reverse.
    if (!system || system->GetSystemId() != systemId || system->IsSimulated() != factory.IsSimulator())
        return nullptr;
    CBoard* board = system->FindBoard(boardId);
    return board && board->GetSystemId() == systemId ? board : nullptr;
}

// Tests USB first, then PCI Express; whatever is neither is shown as PCI with a fixed rate. USB
// boards get the type row only.
void AppendInterfaceRows(Rows& rows, CBoardFactory& factory, std::uint32_t systemId, std::uint32_t boardId)
{
    if (factory.IsUsbBoard(systemId, boardId)) {
        Add(rows, sid::InfoInterfaceType, "USB");
        return;
    }
    bool pxiExpress = false;
    if (factory.IsPcieBoard(systemId, boardId, pxiExpress)) {
        // OCuLink takes precedence over the PXI Express flag that IsPcieBoard has filled in.
        Add(rows, sid::InfoInterfaceType,
            factory.IsOcuLinkBoard(systemId, boardId) ? "OCuLink"
                                                      : (pxiExpress ? "PXI Express" : "PCI Express"));
        int lanes = 0;
        double rate = 0;
        // Without link information the type row stands alone, since the transfer rate is computed
        // from the lanes and speed obtained here.
        if (factory.GetLinkInfo(systemId, boardId, lanes, rate)) {
            Add(rows, sid::InfoLinkWidth, platform::Format("%d", lanes));
            Add(rows, sid::InfoLinkSpeed, platform::Format("%.3g", rate));
            Add(rows, sid::InfoPeakTransferRate, FormatSiValue(PcieBytesPerSecond(lanes, rate), ""));
        }
        return;
    }
    Add(rows, sid::InfoInterfaceType, "PCI");
    Add(rows, sid::InfoPeakTransferRate, "133 M");
}

} // namespace

std::string ReadOsName(const std::filesystem::path& osRelease)
{
    std::ifstream file(osRelease);
    // Taken right after the open, before later library calls can change errno. It is reported only
    // when the open failed.
    int error = errno;
    std::string pretty, name;
    if (file) {
        std::string line;
        while (std::getline(file, line)) {
            // getline strips only the line feed. A carriage return left behind would hide the
            // closing quote from Unquote, and the quotes would stay in the name.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // 12 and 5 are the lengths of the two prefixes. If a key occurs twice, the later line
            // wins.
            if (line.starts_with("PRETTY_NAME="))
                pretty = Unquote(std::string_view(line).substr(12));
            else if (line.starts_with("NAME="))
                name = Unquote(std::string_view(line).substr(5));
        }
        // The file did open, so the errno value from above says nothing; if no name was found, the
        // log reports missing data instead.
        error = ENODATA;
    }
    if (!pretty.empty())
        return pretty;
    if (!name.empty())
        return name;
    LogPrintf("Query for operating system name failed. Error code = 0x%0X\n", static_cast<unsigned>(error));
    return std::string();
}

int ArchitectureOfMachine(std::string_view machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return 9;
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return 0;
    if (machine == "aarch64" || machine == "arm64")
        return 12;
    // Has to come after the arm64 test, because "arm64" also starts with "arm" and would otherwise
    // give 5. It catches names such as "armv7l".
    if (machine.starts_with("arm"))
        return 5;
    return kArchitectureUnknown;
}

int NativeArchitecture()
{
    utsname name{};
    if (uname(&name) != 0)
        return kArchitectureUnknown;
    return ArchitectureOfMachine(name.machine);
}

std::string ArchitectureText(int architecture)
{
    switch (architecture) {
    case 9:
        return "64-bit";
    case 5:
        return "ARM";
    case 0:
        return "32-bit";
    default:
        return "unknown";
    }
}

std::string CalibrationDateText(int year, int month, int day, const QLocale& locale, bool* valid)
{
    const QDate date(year, month, day);
    if (valid)
        *valid = date.isValid();
    // Digits that form no date are still shown as stored: zeros for day, month and year digits
    // give "2000/00/00".
    if (!date.isValid())
        return platform::Format("%d/%02d/%02d", year, month, day);
    return locale.toString(date, QLocale::ShortFormat).toStdString();
}

void AppendEepromRows(Rows& rows, const eeprom::Image& image, const QLocale& locale)
{
    // Bytes are printed from the highest offset down, so byte 258 supplies the two lowest hex
    // digits.
    Add(rows, sid::InfoBoardOptions,
        platform::Format("%02X%02X%02X%02X%02X%02X", image[263], image[262], image[261], image[260],
                         image[259], image[258]));
    for (const EepromOptionFlag& flag : kEepromOptionFlags)
        if (image[flag.byte] >> flag.bit & 1)
            Add(rows, sid::InfoBoardOption, LoadResString(flag.text));
    const std::size_t at = eeprom::kLastCalDate;
    // Each byte holds one decimal digit, in the order day, month, year since 2000. The bytes 2 4 1
    // 2 2 3 give day 24, month 12, year 2023.
    const int day = 10 * image[at] + image[at + 1];
    const int month = 10 * image[at + 2] + image[at + 3];
    const int year = 2000 + 10 * image[at + 4] + image[at + 5];
    bool valid = false;
    Add(rows, sid::InfoLatestCalibration, CalibrationDateText(year, month, day, locale, &valid));
    // Without a date there is nothing to count the next one from.
    if (valid) {
        // Adds 365 days, not a calendar year: 15 January 2024 leads to 14 January 2025, because 29
        // February lies between.
        const QDate next = QDate(year, month, day).addDays(365);
        Add(rows, sid::InfoNextCalibration,
            CalibrationDateText(next.year(), next.month(), next.day(), locale));
    }
}

void AppendDatabaseRows(Rows& rows, const std::vector<kvx::board_config_entry_t>& entries)
{
    using kvx::config_db_id_t;
    const kvx::board_config_entry_t* options = nullptr;
    int optionEntries = 0;
    // Date rows go out as they are met, while the options entry is only remembered, so that its
    // rows follow all the dates. The pointer stays valid because the vector is not changed here.
    for (const auto& entry : entries) {
        if (entry.id == config_db_id_t::last_cal_date || entry.id == config_db_id_t::next_cal_date)
            rows.push_back({fmt::format("{}", entry.id), fmt::format("{}", entry.value)});
        if (entry.id == config_db_id_t::options) {
            options = &entry;
            ++optionEntries;
        }
    }
    // With none there is nothing to show, and with several no single one can be chosen. Date rows
    // already appended stay in the list.
    if (optionEntries != 1) {
        LogPrintf("[%s] Error: could not read board options from board database", kInsertBoardItems);
        return;
    }
    // The pointer form of boost::get returns null when the variant holds another type, where the
    // reference form would throw.
    const auto* set = boost::get<kvx::board_option_set_t>(&options->value);
    if (!set) {
        LogPrintf("[%s] Error: could not extract board options from board database's value variant",
                  kInsertBoardItems);
        return;
    }
    rows.push_back({"Board Options", fmt::format("{:016X}", kvx::options_to_bits(*set))});
    for (const auto& option : *set)
        rows.push_back({"Board Option", fmt::format("{}", option)});
}

Rows SystemRows(CBoardFactory* factory, std::uint32_t systemId)
{
    Rows rows;
    Add(rows, sid::InfoSystemId, platform::Format("%d", systemId));
    const std::uint32_t count = factory ? factory->GetBoardCount(systemId) : 0;
    std::string name;
    // A count above zero also implies a factory, so this test guards the dereference. Boards are
    // numbered from 1 here.
    if (count > 0 && factory->GetBoardName(systemId, 1, name))
        Add(rows, sid::InfoBoardType, name);
    Add(rows, sid::InfoBoardCount, platform::Format("%d", count));
    if (const auto version = DriverLibraryVersion())
        Add(rows, sid::InfoDllVersion, platform::Format("%hs", *version));
    return rows;
}

Rows BoardRows(CBoardFactory* factory, std::uint32_t systemId, std::uint32_t boardId, const QLocale& locale)
{
    Rows rows;
    Add(rows, sid::InfoWindowsVersion, GetWindowsVersionName());
    Add(rows, sid::InfoSystemArchitecture, ArchitectureText(NativeArchitecture()));
    if (!factory)
        return rows;

    std::string name;
    if (factory->GetBoardName(systemId, boardId, name))
        Add(rows, sid::InfoBoardType, name);
    bool hasCoprocessor = false;
    int coprocessor = 0;
    // Success of the query and presence of a coprocessor are separate answers, and the row needs
    // both. A type other than 1 or 2 is shown as "?".
    if (factory->GetCoprocessorType(systemId, boardId, hasCoprocessor, coprocessor) && hasCoprocessor)
        Add(rows, sid::InfoCpfDevice, coprocessor == 1 ? "EP3RT40" : (coprocessor == 2 ? "EP3PW310" : "?"));
    AppendInterfaceRows(rows, *factory, systemId, boardId);

    // These figures are read from the open board object, so a board of another system has no such
    // rows.
    if (CBoard* board = OpenBoardOf(*factory, systemId, boardId)) {
        Add(rows, sid::InfoBitsPerSample, platform::Format("%d", board->GetBitsPerSample()));
        Add(rows, sid::InfoSamplesPerChannel,
            board->HasOnBoardMemory()
                ? platform::Format("%lld", static_cast<long long>(board->GetMaxSamplesPerChannel()))
                : std::string("FIFO"));
        Add(rows, sid::InfoChannelsPerBoard,
            platform::Format("%d", factory->GetChannelCount(systemId, boardId)));
    }
    if (const auto version = DriverLibraryVersion())
        Add(rows, sid::InfoDllVersion, platform::Format("%hs", *version));

    std::string driver;
    std::uint32_t cpld = 0, fpga = 0;
    if (factory->GetCpldVersion(systemId, boardId, driver, cpld, fpga)) {
        Add(rows, sid::InfoDriverVersion, platform::Format("%hs", driver));
        // Major and minor come from bits 16 to 23 and 8 to 15: 0x00050300 is shown as 5.03.
        Add(rows, sid::InfoCpldVersion, platform::Format("%d.%02u", (cpld >> 16) & 0xFF, (cpld >> 8) & 0xFF));
        Add(rows, sid::InfoAsopcSignature, platform::Format("%08X", fpga));
        // The word just shown whole as the signature also carries the version, with the major in
        // bits 16 to 23 and the minor in bits 24 to 27: 0x02010000 is shown as 1.02.
        Add(rows, sid::InfoFpgaVersion, platform::Format("%u.%02u", (fpga >> 16) & 0xFF, (fpga >> 24) & 0xF));
    }
    std::uint32_t revision = 0;
    if (factory->GetPcbRevision(systemId, boardId, revision))
        Add(rows, sid::InfoPcbRevision, platform::Format("%u.%u", (revision >> 8) & 0xFF, revision & 0xFF));
    std::string serial;
    if (factory->GetSerialNumberText(systemId, boardId, serial))
        Add(rows, sid::InfoSerialNumber, serial);

    // Boards with a configuration database keep their options and dates there, the others in
    // their serial EEPROM. Simulated boards have no driver handle.
    if (!factory->IsSimulator()) {
        board_handle handle(systemId, boardId);
        if (handle.config_count != 0) {
            // An exception is logged and ends only the database part; the rows gathered so far are
            // still returned. The return below holds in that case too, so the EEPROM is not
            // consulted as a substitute.
            try {
                AppendDatabaseRows(rows, handle.get_board_config_values());
            } catch (const Tchar_exception& e) {
                LogPrintf("%s", e.Message());
            } catch (const std::exception& e) {
                LogPrintf("%s", e.what());
            }
            return rows;
        }
    }
    eeprom::Image image{};
    if (factory->ReadSerialEeprom(systemId, boardId, image))
        AppendEepromRows(rows, image, locale);
    return rows;
}

} // namespace info

std::string GetWindowsVersionName()
{
    static std::mutex mutex;
    static std::string cached;
    // Held through the file read, so simultaneous first callers do not write the cached string
    // together. The returned copy is made before the lock is released.
    std::lock_guard lock(mutex);
    // An empty result does not count as cached, so after a failed read the next call tries, and
    // logs, again.
    if (!cached.empty())
        return cached;
    std::error_code ec;
    const std::filesystem::path etc = "/etc/os-release";
    // The error_code overload of exists does not throw; a failed check counts as absent and
    // selects the second path.
    cached = info::ReadOsName(
        std::filesystem::exists(etc, ec) ? etc : std::filesystem::path("/usr/lib/os-release"));
    return cached;
}
