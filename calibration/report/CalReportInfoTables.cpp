/*
 * Writes three two-column tables of the report: what was run and how it ended, the system with its
 * boards, and the instruments used. The summary and calibrator tables draw on the run context,
 * while the system table asks the board system, the board factory and each board's stored
 * configuration. Device, board and task texts are HTML-escaped here before they are put into a
 * row. Rows whose source has no answer are mostly left out instead of being shown blank.
 */
#include "calibration/report/CalReportWriter.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardHandle.h"
#include "board/BoardSystem.h"
#include "board/DriverLibraryVersion.h"
#include "board/EepromOptionFlags.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/HtmlEscape.h"
#include "core/LocaleDateTime.h"
#include "core/NumberFormat.h"
#include "core/NumericHelpers.h"
#include "core/ResString.h"
#include "core/StdioFileUTF8.h"
#include "resources/StringIds.h"

#include <exception>
#include <fmt/format.h>

// The summary, system information and calibrator information tables.

namespace {

// The identity rows of one device role: plugin, manufacturer, model and serial number.
struct DeviceLabels
{
    // The call sites fill this struct by position, so the order plugin, manufacturer, model,
    // serial must not change without changing them.
    const char* plugin;
    const char* manufacturer;
    const char* model;
    const char* serial;
};

// Writes the four identity rows in a fixed order, with the display name as the plugin row.
// Calibration dates are not included; callers add them with WriteCalibratorDateRows.
void WriteDeviceRows(CStdioFileUTF8& file, const CCalPlugin& device, const DeviceLabels& labels)
{
    CCalReportWriter::WriteRow(file, labels.plugin, HtmlEscape(device.GetDisplayName()));
    CCalReportWriter::WriteRow(file, labels.manufacturer, HtmlEscape(device.GetManufacturer()));
    CCalReportWriter::WriteRow(file, labels.model, HtmlEscape(device.GetModel()));
    CCalReportWriter::WriteRow(file, labels.serial, HtmlEscape(device.GetSerialNumber()));
}

} // namespace

// Lists the selected tasks, the times and the point counts, and adds the largest error when
// exactly one task was selected.
void CCalReportWriter::WriteSummaryTable(CStdioFileUTF8& file)
{
    const CCalRunContext& c = *m_context;
    BeginTwoColumnTable(file, sid::CalSummaryCaption);
    std::string names;
    int selected = 0;
    // Ends up as the last selected kind, so it identifies the task only when selected is 1. It
    // stays at -1 when nothing is selected and must not be turned into a task bit then.
    std::int32_t only = -1;
    for (std::int32_t kind = 0; kind < kCalTaskCount; ++kind) {
        if (!(c.taskMask & CalTaskBit(kind)))
            continue;
        // The post-increment is zero for the first name, so breaks appear only between names. Each
        // name is escaped before joining, which leaves the breaks as markup.
        if (selected++)
            names += "<br>";
        names += HtmlEscape(GetCalTaskName(kind));
        only = kind;
    }
    WriteRow(file, "Calibration mode", names);
    WriteRow(file, "Calibration start", HtmlEscape(LocaleDateTimeText(c.startTime)));
    WriteRow(file, "Calibration time",
             FormatTimeSpan(std::chrono::duration<double>(c.endTime - c.startTime), "%H:%M:%S"));
    // Out-of-bandwidth points have their own counter and are reported as skipped. With 100 points,
    // 3 failed, 5 skipped and 2 out of bandwidth, the row reads 90 passed, 3 failed, 7 skipped.
    // The sum holds only while pointsSkipped leaves out the bandwidth points and pointsTotal
    // includes them.
    const int outOfBandwidth = c.footnoteCounters[kFootnoteOutOfBandwidth];
    WriteRow(file, "Results",
             fmt::format("{} passed, {} failed, {} skipped",
                         c.pointsTotal - c.pointsFailed - c.pointsSkipped - outOfBandwidth, c.pointsFailed,
                         c.pointsSkipped + outOfBandwidth));
    // Errors of different tasks are in different units, so one maximum makes sense only for a
    // single task: percent for unipolar position, dB for the power sensor tasks. Other tasks get
    // no such row.
    if (selected == 1) {
        if (only == CAL_TASK_UNIPOLAR_POSITION)
            file.WriteString(
                fmt::format("<tr><td>{}</td><td>{:+.1f} %</td></tr>\n", "Maximum error", c.largestError));
        else if (CalTaskBit(only) & kCalTasksPowerSensor)
            file.WriteString(fmt::format("<tr><td>{}</td><td>{:+.1f} dB</td></tr>\n", "Maximum error",
                                         c.largestGainError));
    }
    EndTable(file);
}

// Writes the rows that hold for the whole system first, then a group per board. Factory queries
// report success through their return value, and their output arguments are used only after a
// success.
void CCalReportWriter::WriteSystemInfoTable(CStdioFileUTF8& file)
{
    CGlobal& global = CGlobal::Instance();
    const CBoardSystem* system = global.m_boardSystem.get();
    CBoardFactory* factory = global.GetBoardFactory(CConfig::Instance().UseSimulator);
    // Without a board system the id comes from the configuration and the count is 0, so the table
    // still appears but holds no board rows.
    const std::uint32_t systemId =
        system ? system->GetSystemId() : static_cast<std::uint32_t>(CConfig::Instance().SystemId);
    const int count = system ? system->GetBoardCount() : 0;

    BeginTwoColumnTable(file, sid::CalSystemInfoCaption);
    const auto row = [&](std::uint32_t label, const std::string& value) {
        WriteRow(file, LoadResString(label), value);
    };
    std::string name;
    // Board numbers start at 1 in these calls. The board type row speaks for the system but is
    // taken from board 1.
    if (factory && count > 0 && factory->GetBoardName(systemId, 1, name))
        row(sid::InfoBoardType, HtmlEscape(name));
    row(sid::InfoBoardCount, fmt::format("{}", count));
    if (!global.m_productVersionText.empty())
        WriteRow(file, "KorvelDSO Version", HtmlEscape(global.m_productVersionText));
    if (const auto version = DriverLibraryVersion())
        row(sid::InfoDllVersion, HtmlEscape(*version));
    std::string driver;
    // These three are reused as outputs for each board in the loop below. The driver version is
    // reported once, from board 1.
    std::uint32_t cpld = 0, signature = 0;
    if (factory && count > 0 && factory->GetCpldVersion(systemId, 1, driver, cpld, signature))
        row(sid::InfoDriverVersion, HtmlEscape(driver));

    // A missing factory or board system ends the loop before its first pass, so the body can use
    // both without checking.
    for (int number = 1; factory && system && number <= count; ++number) {
        CBoard* board = system->FindBoard(static_cast<std::uint32_t>(number));
        // A number with no board behind it is passed over, and the boards after it keep their own
        // numbers.
        if (!board)
            continue;
        const std::uint32_t id = static_cast<std::uint32_t>(number);
        const std::string prefix = fmt::format("Board {}", number);
        // Puts the board number before the label, as in "Board 2", so the rows of several boards
        // can be told apart within one table.
        const auto boardRow = [&](std::string_view label, const std::string& value) {
            WriteRow(file, fmt::format("{} {}", prefix, label), value);
        };
        const auto boardResRow = [&](std::uint32_t label, const std::string& value) {
            boardRow(LoadResString(label), value);
        };
        std::string serial;
        if (factory->GetSerialNumberText(systemId, id, serial))
            boardResRow(sid::InfoSerialNumber, HtmlEscape(serial));
        bool pxiExpress = false;
        // The interface is found by elimination: USB first, then PCI Express, and whatever is left
        // counts as PCI with a fixed transfer rate. IsPcieBoard also fills pxiExpress, so that
        // flag has meaning only in its branch.
        if (factory->IsUsbBoard(systemId, id)) {
            boardResRow(sid::InfoInterfaceType, "USB");
        } else if (factory->IsPcieBoard(systemId, id, pxiExpress)) {
            boardResRow(sid::InfoInterfaceType, pxiExpress ? "PXI Express" : "PCI Express");
            int lanes = 0;
            double speed = 0;
            // Width, speed and the rate computed from them appear only when the link could be
            // queried.
            if (factory->GetLinkInfo(systemId, id, lanes, speed)) {
                boardResRow(sid::InfoLinkWidth, fmt::format("{}", lanes));
                boardResRow(sid::InfoLinkSpeed, fmt::format("{:.3g}", speed));
                boardResRow(sid::InfoPeakTransferRate, FormatSiValue(PcieBytesPerSecond(lanes, speed), ""));
            }
        } else {
            boardResRow(sid::InfoInterfaceType, "PCI");
            boardResRow(sid::InfoPeakTransferRate, "133 M");
        }
        boardResRow(sid::InfoBitsPerSample, fmt::format("{}", board->GetBitsPerSample()));
        // A board without on-board memory has no sample limit to print, so the cell says FIFO.
        boardResRow(sid::InfoSamplesPerChannel,
                    board->HasOnBoardMemory() ? fmt::format("{}", board->GetMaxSamplesPerChannel()) : "FIFO");
        boardResRow(sid::InfoChannelsPerBoard, fmt::format("{}", factory->GetChannelCount(systemId, id)));
        if (factory->GetCpldVersion(systemId, id, driver, cpld, signature)) {
            // Major and minor version sit in bits 16 to 23 and 8 to 15: 0x00030500 prints as 3.05.
            boardResRow(sid::InfoCpldVersion,
                        fmt::format("{}.{:02}", (cpld >> 16) & 0xFF, (cpld >> 8) & 0xFF));
            // The FPGA version comes from the signature, with the major part in bits 16 to 23 and
            // the minor part in bits 24 to 27. A signature of 0x25120000 prints as 18.05, since
            // the top four bits are masked off; the full value follows in its own row.
            boardResRow(sid::InfoFpgaVersion,
                        fmt::format("{}.{:02}", (signature >> 16) & 0xFF, (signature >> 24) & 0xF));
            boardResRow(sid::InfoAsopcSignature, fmt::format("{:08X}", signature));
        }
        std::uint32_t revision = 0;
        // The second-lowest byte is the major part and the lowest the minor, so 0x0102 prints as
        // 1.2.
        if (factory->GetPcbRevision(systemId, id, revision))
            boardResRow(sid::InfoPcbRevision, fmt::format("{}.{}", (revision >> 8) & 0xFF, revision & 0xFF));

        board_handle handle(systemId, id);
        std::vector<kvx::board_config_entry_t> entries;
        // Tells which source describes the board. A failed read and an empty list both leave it
        // false, which leads to the EEPROM path below.
        bool database = false;
        try {
            entries = handle.get_board_config_values();
            database = !entries.empty();
        } catch (const std::exception&) {
            database = false;
        }
        if (database) {
            using kvx::config_db_id_t;
            for (const kvx::board_config_entry_t& entry : entries) {
                // The serial number is already covered by the factory query above, and the
                // calibration dates are kept out of this table.
                if (entry.id == config_db_id_t::serial_number || entry.id == config_db_id_t::first_cal_date ||
                    entry.id == config_db_id_t::last_cal_date || entry.id == config_db_id_t::next_cal_date)
                    continue;
                file.WriteString(fmt::format("<tr><td>{} {}</td><td>{}</td></tr>\n", prefix,
                                             HtmlEscape(fmt::format("{}", entry.id)),
                                             HtmlEscape(fmt::format("{}", entry.value))));
            }
            // The stored configuration replaces the EEPROM rows, so a board never shows both.
            continue;
        }
        eeprom::Image image{};
        // When the EEPROM cannot be read, the board's group ends with the rows already written.
        if (!factory->ReadSerialEeprom(systemId, id, image))
            continue;
        // Six option bytes are printed as one hexadecimal number, highest address first. If only
        // image[258] is set, to 0x01, the row shows 000000000001.
        boardResRow(sid::InfoBoardOptions,
                    fmt::format("{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", image[263], image[262], image[261],
                                image[260], image[259], image[258]));
        // Each reportable flag whose bit is set gets its own row, all under the same label. The
        // byte index in the flag table must lie inside the image.
        for (const EepromOptionFlag& flag : kEepromOptionFlags)
            if (flag.inCalibrationReport && (image[flag.byte] >> flag.bit & 1))
                boardResRow(sid::InfoBoardOption, LoadResString(flag.text));
    }
    EndTable(file);
}

// Lists the instruments by role, skipping roles without a device.
void CCalReportWriter::WriteCalibratorInfoTable(CStdioFileUTF8& file)
{
    const CCalRunContext& c = *m_context;
    // An equality test: the table is dropped only when the power supply check was the sole task.
    // Together with another task it is written.
    if (c.taskMask == CalTaskBit(CAL_TASK_POWER_SUPPLY))
        return;
    const CCalConfig& config = CCalConfig::Instance();
    BeginTwoColumnTable(file, sid::CalCalibratorInfoCaption);
    if (c.analogDevice) {
        WriteDeviceRows(
            file, *c.analogDevice,
            {"Calibrator plugin", "Calibrator manufacturer", "Calibrator model", "Calibrator serial number"});
        WriteCalibratorDateRows(file, c.analogDevice->GetDevices());
    }
    // The switch matrix labels show the device of the switch role.
    if (c.switchDevice) {
        WriteDeviceRows(file, *c.switchDevice,
                        {"Switch matrix plugin", "Switch matrix manufacturer", "Switch matrix model",
                         "Switch matrix serial number"});
        WriteCalibratorDateRows(file, c.switchDevice->GetDevices());
    }
    // Power sensor data counts only if the run left power series. The instrument takes precedence,
    // and the data file is named only when there is no instrument and loading from file is
    // switched on.
    const bool powerResults = !c.extraSeries.empty();
    if (powerResults && c.powerSensorDevice) {
        WriteDeviceRows(file, *c.powerSensorDevice,
                        {"Power sensor plugin", "Power sensor manufacturer", "Power sensor model",
                         "Power sensor serial number"});
        WriteCalibratorDateRows(file, c.powerSensorDevice->GetDevices());
    } else if (powerResults && config.LoadPowerDataFromFile) {
        WriteRow(file, "Power calibration data file", HtmlEscape(PowerDataFileName()));
    }
    if (c.fastClockDevice) {
        WriteDeviceRows(file, *c.fastClockDevice,
                        {"Fast external clock device plugin ", "Fast external clock device manufacturer ",
                         "Fast external clock device model", "Fast external clock device serial number "});
        WriteCalibratorDateRows(file, c.fastClockDevice->GetDevices());
    }
    // A clock role that shares the fast clock's instrument names only its plugin.
    const auto clockGroup = [&](const CCalPlugin* device, const DeviceLabels& labels) {
        if (!device)
            return;
        // Compares plugin objects, not models, so two separate plugins of the same type are both
        // listed in full. The null check must come first, since a missing device would otherwise
        // match a missing fast clock. Slow and PLL clocks that share a device with each other but
        // not with the fast clock both get all rows.
        if (device == c.fastClockDevice) {
            WriteRow(file, labels.plugin, HtmlEscape(device->GetDisplayName()));
            return;
        }
        WriteDeviceRows(file, *device, labels);
        WriteCalibratorDateRows(file, device->GetDevices());
    };
    clockGroup(c.slowClockDevice, {"Slow external clock plugin ", "Slow external clock manufacturer ",
                                   "Slow external clock model", "Slow external clock serial number "});
    clockGroup(c.pllClockDevice, {"PLL external clock plugin", "PLL external clock manufacturer",
                                  "PLL external clock model", "PLL external clock serial number"});
    EndTable(file);
}
