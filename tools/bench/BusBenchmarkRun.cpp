/*
 * Runs one bus-transfer benchmark as a small state machine driven from a timer. Begin saves and
 * overrides the settings, allocates stream buffers and starts a pass; repeated Step calls then
 * read the engine's counters, turn them into rate points and close the pass with EndPass. The ways
 * out of Begin and Step go through Finish, which puts the settings back, writes the reports and
 * tells the view, while Close ends a live run without reports. StartBenchmark has to come before
 * Begin, because it alone clears the abort flag and the previous results. The report helpers read
 * the counters that EndPass stored and query the board factory for hardware details.
 */
#include "tools/bench/BusBenchmarkRun.h"

#include "acquisition/IRecordingHost.h"
#include "acquisition/RateLog.h"
#include "acquisition/RecordingFiles.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamGeometry.h"
#include "acquisition/StreamSettingsOverride.h"
#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardHandle.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/EepromOptionFlags.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/NumericHelpers.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "platform/ui/Prompts.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"

#include <climits>
#include <ctime>
#include <exception>
#include <sstream>

namespace {

// Value 4. Begin ORs it into DebugFlags just before the first pass, so the other flag bits stay as
// they were configured.
constexpr std::uint32_t kDreqBit = 1u << 2;

// Both report writers get this same set. The braces fill it by position and each text takes one
// %s, so a changed text must keep its place and its single argument.
const BenchmarkReportLines kBusLines{"[1149] CreateDirectory failed -- %s", "[1150] Write HTML report failed - %s",
                                     "[1151] Write text report failed - %s"};

// The bus rows of one board: its interface and, where the bus tells, its peak rate.
void AddInterfaceRows(std::vector<BenchmarkRow>& rows, CBoardFactory& factory, std::uint32_t systemId,
                      std::uint32_t boardId, const std::string& prefix)
{
    // Set by IsPcieBoard and read only in that branch, where it picks between the two express
    // names.
    bool pxi = false;
    if (factory.IsUsbBoard(systemId, boardId)) {
        rows.push_back({prefix + "Interface Type", "USB"});
    } else if (factory.IsPcieBoard(systemId, boardId, pxi)) {
        rows.push_back({prefix + "Interface Type", pxi ? "PXI Express" : "PCI Express"});
        int lanes = 0;
        double speed = 0;
        // Without link information the width, speed and peak rows are left out, so a reader of the
        // table must not count on them being there.
        if (factory.GetLinkInfo(systemId, boardId, lanes, speed)) {
            rows.push_back({prefix + "Link Width", platform::Format("%d", lanes)});
            rows.push_back({prefix + "Link Speed (GT/s)", platform::Format("%.3g", speed)});
            rows.push_back({prefix + "Peak Transfer Rate (B/s)", FormatSiValue(PcieBytesPerSecond(lanes, speed), "")});
        }
    } else {
        // The fallback for a board that is neither USB nor PCI Express. Its peak rate is a fixed
        // text, not a value read from the board.
        rows.push_back({prefix + "Interface Type", "PCI"});
        rows.push_back({prefix + "Peak Transfer Rate (B/s)", "133 M"});
    }
}

// The calibration date of an EEPROM image: six digit bytes from 284, day, month, two-digit year.
std::string EepromDateText(const eeprom::Image& image)
{
    // Each byte holds one decimal digit, tens first: 1, 5, 0, 3, 2, 4 gives day 15, month 3, year
    // 2024. Bytes of 255 give 255 * 10 + 255 = 2805, which the day and month tests below turn
    // away.
    const int day = image[284] * 10 + image[285];
    const int month = image[286] * 10 + image[287];
    const int year = 2000 + image[288] * 10 + image[289];
    std::tm date{};
    date.tm_mday = day;
    date.tm_mon = month - 1;
    date.tm_year = year - 1900;
    // Noon keeps the date on the same day if mktime moves the time by an hour for daylight saving.
    date.tm_hour = 12;
    // mktime rewrites its argument into a real date, so it works on a copy. 31 February comes back
    // as a day in March, and the mismatch in day and month then shows that the date does not
    // exist.
    std::tm check = date;
    if (month < 1 || month > 12 || day < 1 || std::mktime(&check) == -1 || check.tm_mday != day ||
        check.tm_mon != month - 1)
        return "Invalid DateTime";
    char text[64];
    // %x writes the date in the form of the current C locale, so the text can differ between
    // machines.
    const std::size_t n = std::strftime(text, sizeof text, "%x", &date);
    return std::string(text, n);
}

void AddEepromRows(std::vector<BenchmarkRow>& rows, const eeprom::Image& image, const std::string& prefix)
{
    // Printed from byte 263 down to 258, giving twelve hex digits with the highest address first.
    rows.push_back({prefix + "Board Options", platform::Format("%02X%02X%02X%02X%02X%02X", image[263], image[262],
                                                               image[261], image[260], image[259], image[258])});
    // The shift binds tighter than &, and & tighter than &&, so the test reads (byte >> bit) & 1.
    // A byte of 0x0A with bit 3 gives 1 and adds a row; with bit 2 it gives 2 & 1 = 0 and adds
    // none.
    for (const EepromOptionFlag& flag : kEepromOptionFlags)
        if (flag.inCalibrationReport && image[flag.byte] >> flag.bit & 1)
            rows.push_back({prefix + "Board Option", LoadResString(flag.text)});
    rows.push_back({prefix + "Latest Calibration", EepromDateText(image)});
}

void AddDatabaseRows(std::vector<BenchmarkRow>& rows, CBoard& board, const std::string& prefix)
{
    using kvx::config_db_id_t;
    // A throw is logged and ends only this board's rows. Rows already added stay in the table, and
    // the caller goes on with the next board.
    try {
        for (const kvx::board_config_entry_t& entry : board.GetDatabaseHandle().get_board_config_values()) {
            switch (entry.id) {
            case config_db_id_t::board_type:
            case config_db_id_t::serial_number:
            case config_db_id_t::options:
            case config_db_id_t::last_cal_date:
            case config_db_id_t::next_cal_date: {
                // Both the id and the value are turned into text by their stream operators, so the
                // row names come from the database library and not from this code.
                std::ostringstream name, value;
                name << entry.id;
                value << entry.value;
                rows.push_back({prefix + name.str(), value.str()});
                break;
            }
            default:
                break;
            }
        }
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
    }
}

} // namespace

// Only references are kept. The host, view and config must outlive this object, as the destructor
// may still put settings back through them.
CBusBenchmarkRun::CBusBenchmarkRun(IRecordingHost& host, IBusBenchmarkView& view, CConfig& config)
    : m_host(host), m_view(view), m_config(config)
{
}

CBusBenchmarkRun::~CBusBenchmarkRun()
{
    Close();
}

void CBusBenchmarkRun::Close()
{
    // A run that has gone through Finish is inactive already, so its settings are not put back a
    // second time.
    if (!m_active)
        return;
    // A look that comes due while Stop serves the UI queue waits.
    m_stepping = true;
    // The destructor calls this method, and an exception leaving a destructor would end the
    // program. Failures are therefore logged and dropped here.
    try {
        CStateMachine* engine = m_system ? m_system->GetEngine() : nullptr;
        if (engine && engine->Running.load())
            StopEngine(*engine);
        PutBack();
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
    }
    m_series.reset();
    m_active = false;
    m_stepping = false;
}

std::int64_t CBusBenchmarkRun::BytesPerTransfer() const
{
    return StreamBytesPerTransfer(EnabledChannels, 1, SamplesPerTransfer, 0, BytesPerSample);
}

std::uint32_t CBusBenchmarkRun::UpdateInterval() const
{
    const std::uint32_t ms = m_config.UpdateInterval_ms;
    // || binds tighter than ?:, so either condition selects 1000. The result is never 0, which
    // StartPass needs because it divides by it.
    return ms == 0 || ms > static_cast<std::uint32_t>(INT_MAX) ? 1000 : ms;
}

bool CBusBenchmarkRun::StartBenchmark()
{
    LogPrintf("Begin bus benchmark");
    LogPrintf(" Samples per transfer = %d", SamplesPerTransfer);
    LogPrintf(" Transfers per acquisition = %lu", static_cast<unsigned long>(TransfersPerAcquisition));
    LogPrintf(" Enabled channels = %lu", static_cast<unsigned long>(EnabledChannels));
    LogPrintf(" Bytes to read = %I64d", static_cast<long long>(BytesPerAcquisition));
    // Begin does not clear this flag. A set flag left from an earlier run would make the first
    // look at the running engine stop the new one.
    m_abort = 0;
    m_failed = 0;
    m_bytesTransferred = 0;
    m_transferTime_ms = 0;
    m_reportPath.clear();
    m_start.reset();
    m_end.reset();
    return true;
}

bool CBusBenchmarkRun::Begin()
{
    // Set before anything that can fail, so that Close treats a partly prepared run as one to be
    // put back.
    m_active = true;
    m_monitoring = false;
    try {
        CConfig& c = m_config;
        // Has to be taken before the first assignment below, or the overridden values would be
        // saved as the user's. PutBack also uses its presence to tell whether there is something
        // to restore.
        m_saved = std::make_unique<CStreamSettingsOverride>(c);
        c.TransferMethod = 2;
        c.EnableContinuousAutoDma = true;
        c.AutoDmaMode = 0;
        c.AutoDmaSamplesPerTransfer = static_cast<std::uint32_t>(SamplesPerTransfer);
        c.AutoDmaTransfersPerAcquisition = TransfersPerAcquisition;
        c.AutoDmaWaitTrigger = false;
        c.StreamDelay_ms = 0;
        c.SetSampleRateFromScale = false;
        c.EnableSamplePacking = false;
        c.SampleRateHz = 1000000.0;
        m_system = CGlobal::Instance().m_boardSystem.get();
        // The run clocks every board from its own 1 MHz internal clock.
        if (m_system)
            for (int i = 0; i < m_system->GetBoardCount(); ++i)
                if (CBoard* board = m_system->GetBoard(i))
                    if (CBoardConfig* record = board->GetSettings().m_boardRecord) {
                        record->UseIntClockSource = 1;
                        record->InternalClockMHz = 1.0;
                        record->UseIntClkPll = false;
                        record->UseDualEdgeSampling = false;
                        record->UseDualEdgeSamplingIQ = false;
                    }
        // Comes after both the config and the board records hold the run's values, so the host is
        // not asked to apply a half-changed set.
        m_host.ReapplySettings();
        CStateMachine* engine = m_system ? m_system->GetEngine() : nullptr;
        if (engine)
            engine->UpdateDisplay = 0;
        CBoard* master = m_system ? m_system->GetMasterBoard() : nullptr;
        // By now the settings are already overridden, so even this early way out must pass through
        // Finish.
        if (!master || !engine) {
            LogPrintf("[227] Board not found");
            m_failed = 1;
            Finish();
            return false;
        }
        // A refused allocation has told the user "Out of memory!" itself.
        const bool allocated = m_system->AllocateStreamBuffers(
            master->GetBytesPerSample() * 8, static_cast<std::uint32_t>(SamplesPerTransfer), c.StreamBufferCount, false);
        // Enabling is tried only once the allocation has succeeded. The box below is for a failure
        // to enable, so the user gets one message and not two.
        if (!allocated || !m_system->EnableStreamBuffers(true)) {
            if (allocated)
                platform::AfxMessageBox(LoadResString(sid::OutOfMemory), platform::MB_OK | platform::MB_ICONERROR);
            m_failed = 1;
            Finish();
            return false;
        }
        c.DebugFlags |= kDreqBit;
        StartPass();
        // False means that the start was refused or that the engine was no longer running when
        // StartPass looked. EndPass still stores the counters, so the result reflects what was
        // transferred.
        if (!m_monitoring) {
            EndPass();
            Finish();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
        m_failed = 1;
        Finish();
        return false;
    }
}

// Called for the first pass and again for each repeat. It replaces the series and the start time,
// so the reports describe the last pass only.
void CBusBenchmarkRun::StartPass()
{
    m_view.SetProgressRange(TransfersPerAcquisition);
    m_view.SetProgressPos(0);
    m_view.SetStatusText(LoadResString(sid::BenchmarkReading));
    m_series = std::make_unique<CChartSeries>();
    // Room for an hour of points: 3600 at an interval of 1000 ms. A longer pass still works, as
    // the vector then grows.
    m_series->m_points.reserve(3600000 / UpdateInterval());
    m_start = platform::WallClockNow();
    // Zero stands for a capture whose start has not been seen yet; Step fills in the engine's tick
    // later.
    m_startTick = 0;
    CStateMachine* engine = m_system->GetEngine();
    // Running is read only after the start has been accepted.
    m_monitoring = m_host.StartAcquisition(1, TransfersPerAcquisition, 1, 0, 0) != 0 && engine->Running.load();
}

// The timer calls this until it returns false. One call either takes a look at a running pass or
// closes the pass and perhaps begins another.
bool CBusBenchmarkRun::Step()
{
    if (!m_active)
        return false;
    // Stopping the engine serves the UI queue, where the next look may come due: it waits.
    if (m_stepping)
        return true;
    m_stepping = true;
    // Clears the flag on every return and on exceptions. It writes to a member after Finish has
    // called RunEnded, so the view must not destroy this object from inside that call.
    struct Clear
    {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_stepping};
    try {
        CStateMachine* engine = m_system->GetEngine();
        if (m_monitoring && engine->Running.load()) {
            // Abort only sets a flag, which is acted on here. After the stop, control leaves this
            // block and reaches EndPass like a pass that ended by itself.
            if (m_abort) {
                StopEngine(*engine);
            } else {
                // Until the capture has started there is nothing to count; the wizard's timer
                // keeps the UI running meanwhile, so Cancel still lands.
                if (m_startTick == 0) {
                    m_startTick = engine->CaptureStartTick.load();
                    if (m_startTick == 0)
                        return true;
                    // Rates are measured from the start of the capture, so the wait before it does
                    // not lower the first point.
                    m_lastTick = m_startTick;
                    m_lastCount = 0;
                }
                const std::int64_t n = engine->BuffersDone.load();
                m_view.SetProgressPos(static_cast<int>(n));
                const std::uint32_t t = platform::GetTickCount();
                // The unsigned difference stays right when the tick counter wraps past zero. The
                // test is strict and made once per look, so points come somewhat later than the
                // interval, and the rate divides by the time that really passed.
                if (t - m_lastTick > UpdateInterval()) {
                    // With 4,194,304 bytes a transfer, 50 new transfers in 1100 ms give 50 *
                    // 4,194,304 * 1000 / 1100, about 190.7 million bytes per second. Going to
                    // double first keeps the product out of integer arithmetic.
                    const double rate = static_cast<double>(n - m_lastCount) *
                                        static_cast<double>(BytesPerTransfer()) * 1000.0 / (t - m_lastTick);
                    m_lastCount = n;
                    m_lastTick = t;
                    m_view.SetStatusText(FormatResString(sid::BenchmarkReadingRate, FormatSiValue(rate, "")));
                    // The time is in seconds since the capture began: 3500 ms is stored as 3.5.
                    m_series->m_points.push_back({(t - m_startTick) * 0.001, rate});
                }
                return true;
            }
        }
        EndPass();
        // m_failed was just set by EndPass, so one incomplete pass is enough to end the repeating.
        if (m_config.RepeatUntilAborted && !m_failed && !m_abort) {
            StartPass();
            if (m_monitoring)
                return true;
            // The repeat did not get going. Its counters are stored before the run is finished
            // below.
            EndPass();
        }
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
        m_failed = 1;
    }
    Finish();
    return false;
}

// Stop waits for the worker to wind down, serving the UI queue meanwhile.
void CBusBenchmarkRun::StopEngine(CStateMachine& engine)
{
    // A refused stop is shown to the user, but monitoring ends all the same, so Step does not keep
    // looking at the engine.
    if (!engine.Stop(cmd::Stop, 0))
        platform::AfxMessageBox(LoadResString(sid::StopAcquisitionFailed), platform::MB_OK);
    m_monitoring = false;
}

void CBusBenchmarkRun::EndPass()
{
    CStateMachine* engine = m_system->GetEngine();
    m_end = platform::WallClockNow();
    const std::int64_t done = engine->BuffersDone.load();
    m_bytesTransferred = done * BytesPerTransfer();
    // The averages divide by the engine's own run time. The wall-clock pair is only for display:
    // it begins before the start request and ends at the look that noticed the end.
    m_transferTime_ms = engine->RunTime_ms.load();
    // Compares whole transfers: 99 of 100 counts as failed. A cancelled pass normally ends up
    // failed too, which is why ResultSentence tests the abort flag first.
    m_failed = done != TransfersPerAcquisition ? 1 : 0;
    m_monitoring = false;
}

// The settings, the boards' clock values and the stream buffers back as before the run.
void CBusBenchmarkRun::PutBack()
{
    CStateMachine* engine = m_system ? m_system->GetEngine() : nullptr;
    // With an engine and saved settings the shared streaming clean-up does the restoring.
    // Otherwise the settings are restored here, and before ReapplySettings, so that the host
    // applies the old values.
    if (engine && m_saved) {
        recording::EndStreamingRun(m_host, *m_system, *engine, *m_saved, true);
    } else {
        if (m_saved)
            m_saved->Restore();
        m_host.ReapplySettings();
    }
    m_saved.reset();
}

// The order matters. Settings go back before the reports are written, the series lives until they
// are done, and m_active is false before RunEnded, so the view finds Running() false.
void CBusBenchmarkRun::Finish()
{
    PutBack();
    try {
        // A pass too short to yield a rate point leaves the series empty, and then no report is
        // written and the report path stays empty.
        if (m_series && !m_series->m_points.empty())
            WriteReports();
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
    }
    m_series.reset();
    m_active = false;
    m_view.RunEnded();
}

void CBusBenchmarkRun::WriteReports()
{
    CBoardFactory* factory = CGlobal::Instance().GetBoardFactory(m_config.UseSimulator);
    std::vector<std::string> serials;
    // Factory calls take board numbers from 1, unlike GetBoard in Begin, which is indexed from 0.
    // A serial is added for each board even when it is empty, so the list keeps one entry per
    // board.
    for (int i = 1; i <= m_system->GetBoardCount(); ++i) {
        std::string serial;
        if (factory)
            factory->GetSerialNumberText(m_config.SystemId, static_cast<std::uint32_t>(i), serial);
        serials.push_back(serial);
    }
    const std::filesystem::path base = CRateLog::BaseName(
        CGlobal::Instance().m_benchmarkFolder, m_system->GetSystemName(), serials, FileTimestampText(false));
    // The extension is appended, not replaced. A base name such as run1.5 becomes run1.5.htm,
    // where replace_extension would cut it to run1.htm.
    std::filesystem::path html = base, text = base;
    html += ".htm";
    text += ".txt";
    // Both reports are attempted whatever happens to the first. The stored path is the HTML one,
    // and the text one only if the HTML failed.
    if (WriteHtmlReport(html.string()))
        m_reportPath = html.string();
    if (WriteTextReport(text.string()) && m_reportPath.empty())
        m_reportPath = text.string();
}

std::string CBusBenchmarkRun::ResultSentence()
{
    if (CStateMachine* engine = m_system ? m_system->GetEngine() : nullptr)
        engine->Refresh(true);
    if (m_abort) {
        LogPrintf(" Benchmark aborted");
        return LoadResString(sid::BenchmarkAborted);
    }
    if (m_failed) {
        LogPrintf(" Benchmark failed");
        return LoadResString(sid::BenchmarkFailed);
    }
    // The planned byte count can be used because a zero m_failed means that all transfers were
    // done. 400,000,000 bytes in 2000 ms give 200,000,000 B/s; a time of 0 gives a rate of 0
    // instead of a division by zero.
    const double rate =
        m_transferTime_ms ? static_cast<double>(BytesPerAcquisition) * 1000.0 / m_transferTime_ms : 0.0;
    LogPrintf(" Transfer time = %s", FormatDuration(m_transferTime_ms * 0.001));
    LogPrintf(" Transfer rate = %s", FormatSiValue(rate, "B/s"));
    return FormatResString(sid::BenchmarkAverageRate, FormatSiValue(rate, ""));
}

std::vector<BenchmarkRow> CBusBenchmarkRun::BoardProperties()
{
    std::vector<BenchmarkRow> rows;
    // Asks the global board system and not m_system, which stays null until Begin has run.
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    CBoardFactory* factory = CGlobal::Instance().GetBoardFactory(m_config.UseSimulator);
    if (!master || !factory) {
        LogPrintf("[227] Board not found");
        return rows;
    }
    const std::uint32_t systemId = master->GetSystemId();
    const std::uint32_t boardId = master->GetBoardId();
    std::string name;
    if (factory->GetBoardName(systemId, boardId, name))
        rows.push_back({"Board Type", name});
    rows.push_back({"Board Count", platform::Format("%d", system->GetBoardCount())});
    AddInterfaceRows(rows, *factory, systemId, boardId, "");
    return rows;
}

std::vector<BenchmarkRow> CBusBenchmarkRun::SummaryRows() const
{
    // Uses the bytes really transferred, unlike ResultSentence, so the average also holds for a
    // pass that was cut short.
    const double rate =
        m_transferTime_ms ? static_cast<double>(m_bytesTransferred) * 1000.0 / m_transferTime_ms : 0.0;
    return {
        {"System", m_system ? m_system->GetSystemName() : std::string()},
        {"Samples Per Transfer", FormatByteCount(SamplesPerTransfer)},
        {"Transfers Per Acquisition", platform::Format("%lu", static_cast<unsigned long>(TransfersPerAcquisition))},
        {"Enabled Channels", platform::Format("%lu", static_cast<unsigned long>(EnabledChannels))},
        {"Benchmark Start", benchreport::DateTimeText(m_start)},
        {"Benchmark End", benchreport::DateTimeText(m_end)},
        {"Benchmark Time", FormatDuration(m_transferTime_ms * 0.001)},
        {"Bytes To Transfer", FormatByteCount(BytesPerAcquisition)},
        {"Bytes Transferred", FormatByteCount(m_bytesTransferred)},
        {"Average Transfer Rate (bytes/sec)", FormatSiValue(rate, "")},
    };
}

std::vector<BenchmarkRow> CBusBenchmarkRun::SystemProperties()
{
    std::vector<BenchmarkRow> rows;
    // Falls back to the global system so that the table can be built before a run has set
    // m_system.
    CBoardSystem* system = m_system ? m_system : CGlobal::Instance().m_boardSystem.get();
    CBoardFactory* factory = CGlobal::Instance().GetBoardFactory(m_config.UseSimulator);
    if (!system || !factory)
        return rows;
    const std::uint32_t systemId = m_config.SystemId;
    const int count = system->GetBoardCount();
    if (CBoard* master = system->GetMasterBoard()) {
        std::string name;
        factory->GetBoardName(systemId, master->GetBoardId(), name);
        rows.push_back({"Board Type", name});
        rows.push_back({"Board Count", platform::Format("%d", count)});
    }
    if (const auto version = theDriverApi.FindLibraryVersion(); version && !version->empty())
        rows.push_back({"DLL Version", *version});
    {
        std::string driver;
        std::uint32_t cpld = 0, signature = 0;
        // The driver version is asked of board 1 and listed once for the whole system.
        if (factory->GetCpldVersion(systemId, 1, driver, cpld, signature))
            rows.push_back({"Driver Version", driver});
    }
    for (int i = 1; i <= count; ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        const std::string prefix = platform::Format("Board %d", i) + " ";
        std::string serial;
        factory->GetSerialNumberText(systemId, id, serial);
        rows.push_back({prefix + "Serial Number", serial});
        AddInterfaceRows(rows, *factory, systemId, id, prefix);
        CBoard* board = system->FindBoard(id);
        if (board)
            rows.push_back({prefix + "Samples per channel",
                            board->HasOnBoardMemory()
                                ? platform::Format("%lld", static_cast<long long>(board->GetMaxSamplesPerChannel()))
                                : std::string("FIFO")});
        std::string driver;
        std::uint32_t v = 0, s = 0;
        if (factory->GetCpldVersion(systemId, id, driver, v, s)) {
            // For v = 0x00020700 this prints 2.07. The FPGA row takes its major number from the
            // lower byte: s = 0x03120000 gives 0x12 = 18 and then 3, printed as 18.03.
            rows.push_back({prefix + "CPLD Version", platform::Format("%d.%02d", (v >> 16) & 0xFF, (v >> 8) & 0xFF)});
            rows.push_back({prefix + "FPGA Version", platform::Format("%u.%02u", (s >> 16) & 0xFF, (s >> 24) & 0xF)});
            rows.push_back({prefix + "ASoPC Signature", platform::Format("%08X", s)});
        }
        eeprom::Image image{};
        // The configuration database has precedence, and the EEPROM is read only for a board
        // without one. If the database read throws, the EEPROM is not tried instead.
        if (board && board->HasConfigDatabase())
            AddDatabaseRows(rows, *board, prefix);
        else if (factory->ReadSerialEeprom(systemId, id, image))
            AddEepromRows(rows, image, prefix);
    }
    return rows;
}

bool CBusBenchmarkRun::WriteHtmlReport(const std::string& path)
{
    BenchmarkFigure figure;
    // Static because the figure holds a pointer to it. It keeps figure.series from being null when
    // no pass has created a series.
    static const CChartSeries kEmpty;
    figure.series = m_series ? m_series.get() : &kEmpty;
    figure.caption = platform::Format("Figure %d. Transfer Rate", 1);
    figure.chartTitle = FormatResMessage(sid::RateChartTitle, m_system ? m_system->GetSystemName() : std::string(),
                                         FormatByteCount(BytesPerTransfer()));
    figure.yTitle = LoadResString(sid::RateAxisTitle);
    figure.interpolate = m_config.EnableInterpolation;
    figure.markers = m_config.DrawMarkers;
    figure.dataFiles = m_config.CreateHtmlDataFiles;
    figure.tempFolder = CGlobal::Instance().m_tempFolder;
    const std::vector<BenchmarkTable> tables{
        {platform::Format("Table %d. Report summary", 1), SummaryRows()},
        {platform::Format("Table %d. System properties", 2), SystemProperties()},
    };
    return benchreport::WriteHtml(path, LoadResString(sid::BusBenchmarkReportTitle), tables, figure, kBusLines);
}

bool CBusBenchmarkRun::WriteTextReport(const std::string& path)
{
    // A copy whose second row is replaced by index below. Adding or moving rows at the top of
    // SummaryRows means changing that index too.
    std::vector<BenchmarkRow> summary = SummaryRows();
    // The text report gives the samples per transfer as the plain number.
    summary[1].value = platform::Format("%lu", static_cast<unsigned long>(SamplesPerTransfer));
    static const CChartSeries kEmpty;
    return benchreport::WriteText(path, LoadResString(sid::BusBenchmarkReportTitle), summary,
                                  LoadResString(sid::RateTimeColumn), LoadResString(sid::RateBytesColumn),
                                  m_series ? *m_series : kEmpty, kBusLines);
}
