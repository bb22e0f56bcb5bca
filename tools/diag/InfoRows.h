#pragma once

#include "board/EepromImage.h"
#include "kvx/BoardConfig.h"

#include <QLocale>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class CBoardFactory;

// The name-and-value rows of the Information dialog, built without widgets: the system's rows,
// one board's rows and the computer's facts they start with.
namespace info {

struct Row
{
    std::string name;
    std::string value;
    bool operator==(const Row&) const = default;
};
using Rows = std::vector<Row>;

// The operating system's name from an os-release file: PRETTY_NAME, else NAME, unquoted. A file
// that does not read or names nothing logs the query line with the error and gives "".
std::string ReadOsName(const std::filesystem::path& osRelease);
// The architecture of a uname machine name as the processor architecture numbers of the
// Windows system information (x86_64 9, i386 to i686 0, arm* 5, aarch64 12; else 0xFFFF).
int ArchitectureOfMachine(std::string_view machine);
// The running kernel's machine as such a number.
int NativeArchitecture();
// 9 "64-bit", 5 "ARM", 0 "32-bit", any other "unknown".
std::string ArchitectureText(int architecture);

// A calibration date in the locale's short format; one the calendar lacks as "%d/%02d/%02d"
// (year, month, day). valid tells which of the two it is.
std::string CalibrationDateText(int year, int month, int day, const QLocale& locale, bool* valid = nullptr);

// The rows of a board without a configuration database, from its serial EEPROM image: the
// option word, one row per option flag set, the latest calibration date and, for a date the
// calendar has, the next one 365 days later.
void AppendEepromRows(Rows& rows, const eeprom::Image& image, const QLocale& locale = QLocale::system());
// The rows of a board's configuration database: its calibration dates in database order, then
// the option word and one row per option. A missing, doubled or mistyped options item is logged.
void AppendDatabaseRows(Rows& rows, const std::vector<kvx::board_config_entry_t>& entries);

// The system view: id, board type of board 1, board count and the driver library's version.
Rows SystemRows(CBoardFactory* factory, std::uint32_t systemId);
// The board view. The bits, samples and channels per board rows come only when the open board
// system is the one shown, since they are facts of the open board.
Rows BoardRows(CBoardFactory* factory, std::uint32_t systemId, std::uint32_t boardId,
               const QLocale& locale = QLocale::system());

} // namespace info

// The operating system's name (/etc/os-release); kept for the rest of the process once found.
std::string GetWindowsVersionName();
