// The power-supply verification: every sensor channel of each selected board read many times,
// its minimum, mean and maximum judged against its limits and the ripple limit.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/PsuSensorChannels.h"
#include "calibration/engine/CalDataPoint.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/PsuChannelStats.h"
#include "calibration/engine/PsuSensorDataSeries.h"
#include "calibration/wizard/CalConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/PowerMonitor.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

// Indexed by the channel number modulo 10, so the names repeat for every group of ten channels.
// The table must keep ten entries in chip order; ChannelFails relies on VDD being entry 0.
const char* const kChipChannelNames[10] = {
    "VDD", "Internal Temperature", "AIN1", "AIN2", "AIN3", "AIN4", "AIN5", "AIN6", "AIN7", "AIN8"};

// The result may be null, so callers test it before use.
CBoardSystem* BoardSystem()
{
    return CGlobal::Instance().m_boardSystem.get();
}

// MeasurementCount sweeps, one each MeasurementInterval_ms on the platform clock, the first
// after one interval. The abort request is looked at before and after every wait, so no
// reading follows it.
void RunSweeps(const CCalRunContext& context, const std::function<void(bool first)>& sweep)
{
    const CCalConfig& cal = CCalConfig::Instance();
    // The deadline is an absolute time moved on by one interval per sweep, so the time a sweep
    // takes does not add up. With 100 ms intervals and a 30 ms sweep the next wait is about 70 ms.
    std::uint32_t deadline = platform::GetTickCount() + cal.MeasurementInterval_ms;
    for (std::uint32_t n = 0; n < cal.MeasurementCount; ++n) {
        if (context.AbortRequested())
            throw Tchar_exception("Acquisition aborted.");
        // The unsigned difference read as signed survives a wrap of the tick counter: a deadline
        // of 5 at tick 0xFFFFFFFB still gives 10 ms. A late sweep gives a negative value and
        // starts at once, so later sweeps can catch up.
        const std::int32_t wait = static_cast<std::int32_t>(deadline - platform::GetTickCount());
        if (wait > 0)
            platform::Sleep(static_cast<std::uint32_t>(wait));
        if (context.AbortRequested())
            throw Tchar_exception("Acquisition aborted.");
        sweep(n == 0);
        context.SendProgress(1, 0);
        deadline += cal.MeasurementInterval_ms;
    }
}

// The verdict of a measured channel: outside its limits (when it has any), or a rail other than
// a chip's VDD whose ripple reaches MaxError_mv (the ripple truncated to whole millivolts).
bool ChannelFails(const CPsuSensorDataPoint& point)
{
    // Limits count only when the high one lies above the low one. Equal limits, such as the 0 and
    // 0 set when a sensor has none, switch this test off.
    if (point.limitHigh > point.limitLow &&
        (point.minimum < point.limitLow || point.maximum > point.limitHigh))
        return true;
    // Channel 0 of each group of ten is the chip's VDD, so its ripple is not judged; its limits
    // still are.
    if (point.type == CPsuSensorChannelInfo::TypeVoltage && point.channel % 10 != 0) {
        const double rippleMv = std::trunc((point.maximum - point.minimum) * 1000.0);
        // Reaching the limit is already a failure. With a limit of 12 mV a ripple of 11.6 mV is
        // cut to 11 and passes, while 12.3 mV is cut to 12 and fails. A limit of 0 would fail
        // every rail tested here.
        return rippleMv >= static_cast<double>(CCalConfig::Instance().MaxError_mv);
    }
    return false;
}

} // namespace

// Picks the boards, sizes the progress bar and then verifies one board after another. Each board
// goes through the driver's power monitor if it has one, otherwise through the board's own sensor
// table; both ways fill the same kind of points.
void CCalRunContext::VerifyPowerSupplyTask()
{
    const CConfig& config = CConfig::Instance();
    const CCalConfig& cal = CCalConfig::Instance();
    CBoardSystem* system = BoardSystem();

    // The boards that hold selected channels, in channel order.
    const int perBoard = std::max(1, config.ChannelsPerBoard);
    std::vector<int> boards;
    for (int channel = 0; channel < config.ChannelCount; ++channel) {
        if (!allChannels && channel != selectedChannel)
            continue;
        // Channels come in rising order, so comparing with the last entry is enough to keep each
        // board once. With 8 channels per board, channel 9 alone selects board 1.
        if (boards.empty() || boards.back() != channel / perBoard)
            boards.push_back(channel / perBoard);
    }
    // As many boards of the system, from the first on, must have sensors.
    int sensorChannels = 0;
    for (int i = 0; system && i < static_cast<int>(boards.size()) && i < system->GetBoardCount(); ++i) {
        // Each sensor device stands for ten channels; a negative device count adds nothing.
        if (CBoard* board = system->GetBoard(i))
            sensorChannels += std::max(0, board->GetPsuSensorDeviceCount()) * 10;
    }
    // No sweep at all would leave every mean undefined.
    if (boards.empty() || sensorChannels == 0 || cal.MeasurementCount == 0) {
        LogPrintf("[1373] Nothing to do!");
        return;
    }

    // The bar spans every board's sweeps.
    SendProgress(0, static_cast<std::intptr_t>(cal.MeasurementCount) *
                        static_cast<std::intptr_t>(boards.size()));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalVerifyingPowerSupply));
    for (const int boardIndex : boards) {
        auto series = std::make_unique<CPsuSensorDataSeries>();
        series->board = boardIndex;
        // A simulated board is never looked up in the driver: a real board may have its ids.
        void* handle = system && !system->IsSimulated()
                           ? theDriverApi.GetBoardBySystemID(system->GetSystemId(),
                                                             static_cast<std::uint32_t>(boardIndex + 1))
                           : nullptr;
        if (handle && theDriverApi.HasPowerMonitor(handle))
            VerifyPowerMonitor(boardIndex, series->points);
        else
            VerifyPsuSensors(boardIndex, series->points);
        // Stored after the board is done. An abort or a failed reading leaves this board out and
        // keeps the boards before it.
        psuSeries.push_back(std::move(series));
    }
}

// Reads every present channel of the board's sensor table in each sweep, then turns the collected
// minimum, maximum and sum into one point per channel. Any failed table call except GetLimits ends
// the task with an exception.
void CCalRunContext::VerifyPsuSensors(int boardIndex, std::vector<CPsuSensorDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CBoardSystem* system = BoardSystem();
    CBoard* board = system ? system->GetBoard(boardIndex) : nullptr;
    CPsuSensorChannels none;
    CPsuSensorChannels& table = board ? board->GetSensorTable() : none;
    // The empty table stands in when there is no board. The use of board just below relies on this
    // call failing for a null board.
    if (!table.InitChannelInfoArray(board))
        throw Tchar_exception("InitChannelInfoArray failed.");
    SendLogLine(platform::Format(LoadResString(sid::CalVerifyingBoardSensors), board->GetBoardId()));

    const int count = table.GetCount();
    std::vector<CPsuChannelStats> stats;
    try {
        stats.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        throw Tchar_exception("Allocate channel stats array failed.");
    }
    RunSweeps(*this, [&](bool first) {
        for (int i = 0; i < count; ++i) {
            std::int32_t type = 0;
            if (!table.GetChannelType(i, type))
                throw Tchar_exception("Get channel type failed.");
            // Absent channels get no readings, so their statistics stay untouched and must not be
            // used later.
            if (type == CPsuSensorChannelInfo::TypeAbsent)
                continue;
            double value = 0;
            if (!table.GetActualValue(i, &value))
                throw Tchar_exception("Get actual value failed.");
            // The flag marks the first sweep's value for the statistics, so that minimum and
            // maximum can start from a real reading.
            stats[static_cast<std::size_t>(i)].Add(value, first);
        }
    });

    bool boardFailed = false;
    for (int i = 0; i < count; ++i) {
        CPsuSensorDataPoint point;
        point.channel = i;
        if (!table.GetChannelType(i, point.type))
            throw Tchar_exception("Get channel type failed.");
        if (!table.GetChannelName(i, point.name))
            throw Tchar_exception("Get channel name failed.");
        ++pointsTotal;
        if (point.type == CPsuSensorChannelInfo::TypeAbsent) {
            // An absent channel still gets a point and counts in the total, which keeps a point's
            // position equal to its channel number. It never reaches the verdict.
            point.status = static_cast<std::int32_t>(CCalDataPoint::kSkip);
            points.push_back(std::move(point));
            continue;
        }
        if (!table.GetIdealValue(i, point.ideal))
            throw Tchar_exception("Get ideal value failed.");
        if (!table.GetChannelDescription(i, point.description))
            throw Tchar_exception("Get channel description failed.");
        // A channel without limits gets an equal pair, which ChannelFails takes as no limits. The
        // high limit comes first in the argument list.
        if (!table.GetLimits(i, point.limitHigh, point.limitLow))
            point.limitHigh = point.limitLow = 0.0;
        const CPsuChannelStats& s = stats[static_cast<std::size_t>(i)];
        point.minimum = s.minimum;
        point.maximum = s.maximum;
        // Every sweep adds one value to a present channel, so the sweep count is the number of
        // values. The task has already returned if that count is 0.
        point.mean = s.sum / cal.MeasurementCount;
        JudgePsuPoint(point, boardFailed);
        points.push_back(std::move(point));
    }
    EndPsuBoard(boardFailed);
}

// Does the same job through the driver, which delivers all channels of the board in one call.
// Values, ideals and limits are scaled by the unit of each record before they are compared.
void CCalRunContext::VerifyPowerMonitor(int boardIndex, std::vector<CPsuSensorDataPoint>& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CBoardSystem* system = BoardSystem();
    SendLogLine(platform::Format(LoadResString(sid::CalVerifyingBoardSensors), boardIndex + 1));
    void* handle = theDriverApi.GetBoardBySystemID(system ? system->GetSystemId() : 0,
                                                   static_cast<std::uint32_t>(boardIndex + 1));
    std::uint32_t count = 0;
    // Called with no buffer, this only asks for the number of channels; the records are then sized
    // to it.
    std::uint32_t rc = theDriverApi.GetPowerMonitorChannels(handle, 0, nullptr, &count, nullptr);
    if (rc != CDriverApi::kApiSuccess) {
        LogPrintf("[1600] GetPowerMonitorChannels failed, code %d", rc);
        throw Tchar_exception("Get power monitor channels failed");
    }
    std::vector<kvx::c_power_monitor_channel> records;
    std::vector<CPsuChannelStats> stats;
    try {
        records.assign(count, kvx::c_power_monitor_channel{});
        stats.resize(count);
    } catch (const std::bad_alloc&) {
        throw Tchar_exception("Allocate channel stats array failed.");
    }
    // Units 0 to 5 can be interpreted. The test comes before each use of the divisor and of the
    // type table, so a stray unit reaches neither.
    auto knownType = [](std::uint32_t unit) { return unit <= 5; };
    RunSweeps(*this, [&](bool first) {
        std::uint32_t read = count;
        rc = theDriverApi.GetPowerMonitorChannels(handle, count, records.data(), &read, nullptr);
        if (rc != CDriverApi::kApiSuccess) {
            LogPrintf("[1601] GetPowerMonitorChannels failed, code %d", rc);
            throw Tchar_exception("Get power monitor channels failed");
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            const kvx::c_power_monitor_channel& r = records[k];
            if (knownType(r.unit))
                stats[k].Add(r.value / kvx::power_unit_divisor(static_cast<kvx::power_unit_t>(r.unit)),
                             first);
        }
    });

    bool boardFailed = false;
    for (std::uint32_t k = 0; k < count; ++k) {
        // The records still hold the last sweep, so unit, name, ideal and limits are those of the
        // final reading, while the statistics cover all sweeps.
        const kvx::c_power_monitor_channel& r = records[k];
        CPsuSensorDataPoint point;
        point.channel = static_cast<std::int32_t>(k);
        point.name = kChipChannelNames[k % 10];
        // At most the record's 32 bytes, terminated or not.
        const void* nul = std::memchr(r.name, '\0', sizeof r.name);
        point.description.assign(
            r.name, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - r.name) : sizeof r.name);
        ++pointsTotal;
        if (!knownType(r.unit)) {
            // A channel the program cannot interpret counts as an unassigned input.
            point.type = CPsuSensorChannelInfo::TypeUnassigned;
            // This branch bypasses JudgePsuPoint, so it sets the not-connected bit and raises the
            // footnote counter itself. The channel passes without any test.
            point.status =
                static_cast<std::int32_t>(CCalDataPoint::kPass) | CPsuSensorDataPoint::kNotConnected;
            ++footnoteCounters[kFootnoteInputNotConnected];
            points.push_back(std::move(point));
            continue;
        }
        static constexpr std::int32_t kTypeOfUnit[3] = {CPsuSensorChannelInfo::TypeVoltage,
                                                        CPsuSensorChannelInfo::TypeInternalTemperature,
                                                        CPsuSensorChannelInfo::TypeCurrent};
        // Units three apart share a type and differ in their divisor: unit 4 gives 4 % 3 = 1, an
        // internal temperature, just as unit 1 does.
        point.type = kTypeOfUnit[r.unit % 3];
        const double divisor = kvx::power_unit_divisor(static_cast<kvx::power_unit_t>(r.unit));
        point.ideal = r.ideal / divisor;
        point.limitHigh = r.limit_high / divisor;
        point.limitLow = r.limit_low / divisor;
        point.minimum = stats[k].minimum;
        point.maximum = stats[k].maximum;
        point.mean = stats[k].sum / cal.MeasurementCount;
        JudgePsuPoint(point, boardFailed);
        points.push_back(std::move(point));
    }
    EndPsuBoard(boardFailed);
}

// Needs the type, channel, limits, ideal and statistics already filled in. boardFailed is only
// ever set to true here, so one bad channel marks the whole board whatever follows.
void CCalRunContext::JudgePsuPoint(CPsuSensorDataPoint& point, bool& boardFailed)
{
    const bool failed = ChannelFails(point);
    if (failed) {
        ++pointsFailed;
        boardFailed = true;
    }
    point.status = static_cast<std::int32_t>(failed ? CCalDataPoint::kFail : CCalDataPoint::kPass);
    // The bit is added to the verdict and does not replace it: an unassigned input can still fail
    // on its limits, though not on ripple.
    if (point.type == CPsuSensorChannelInfo::TypeUnassigned) {
        point.status |= CPsuSensorDataPoint::kNotConnected;
        ++footnoteCounters[kFootnoteInputNotConnected];
    }
    // In percent of the ideal value: a mean of 3.333 V on a 3.3 V rail gives +1. For a negative
    // rail a positive error means too large a magnitude. An ideal of 0 gives 0, and the verdict
    // does not depend on this figure.
    point.error = point.ideal != 0.0 ? (point.mean - point.ideal) * 100.0 / point.ideal : 0.0;
}

// Writes one verdict per board, and beeps at most once however many channels failed.
void CCalRunContext::EndPsuBoard(bool boardFailed)
{
    SendLogLine(boardFailed ? "$F" + failText + "\n" : "$P" + passText + "\n");
    if (boardFailed && beepOnError)
        platform::MessageBeep(platform::kSimpleBeep);
}
