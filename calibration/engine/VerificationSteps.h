#pragma once

#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBoard;
class CCalDataSeries;
class CCalPlugin;
class CCalRunContext;
struct CCalDataPoint;

// The steps the verification tasks share.

// The open system's master board; Tchar_exception "No board." without one.
CBoard& MasterBoard();
// The system's board of that index; Tchar_exception "No board." when there is none.
CBoard& SystemBoard(int boardIndex);
// The board of a system channel (channel / the master's channels per board).
CBoard& BoardOfChannel(int systemChannel);
// True when the board's model takes DC coupling.
bool HasDcCoupling(CBoard& board);
// The channels the run selected, in order: every channel of the system, or the chosen one.
std::vector<int> SelectedChannels(const CCalRunContext& context);
// The coupling ids of the coupling table that the selection admits, in table order.
std::vector<std::int32_t> SelectedCouplings(const CCalRunContext& context);
// The board's impedances that the selection admits, in the board's order.
std::vector<kvx::impedance_t> SelectedImpedances(const CCalRunContext& context, CBoard& board);

// Hands measure a new series of the channel for every coupling the selection admits and admit
// takes, every impedance of the board the selection admits and every calibrated input range of
// the board there, in table order: the entries channel calibration and verification walk.
void ForEachCalibratedSeries(const CCalRunContext& context, CBoard& board, int systemChannel,
                             const std::function<bool(std::int32_t coupling)>& admit,
                             const std::function<void(std::unique_ptr<CCalDataSeries>)>& measure);

// A board that holds selected channels, with the first of them.
struct SelectedBoard
{
    int index = 0;
    int firstChannel = 0;
};
std::vector<SelectedBoard> SelectedBoards(const CCalRunContext& context);

// A measured combination's channel, coupling, impedance and range by the driver library's names,
// the channel named on its own board.
struct CombinationNames
{
    std::string channel, coupling, impedance, range;
};
CombinationNames NamesOfCombination(int systemChannel, std::int32_t coupling, std::int32_t impedance,
                                    std::int32_t range);
// "{channel} : {coupling} : {impedance} : {range}" of those names.
std::string VerificationFields(int systemChannel, std::int32_t coupling, std::int32_t impedance,
                               std::int32_t range);

// The analog calibrator; Tchar_exception "Analog calibrator plugin not enabled." without one.
CCalPlugin& AnalogDevice(const CCalRunContext& context);

// Sets the switch matrix to the paths (nothing without a switch device). kChannelConnector as
// an output stands for the system channel's connector on its own board.
inline constexpr std::int32_t kChannelConnector = -1;
void SetSwitchPaths(const CCalRunContext& context, std::vector<CALIBRATOR_SWITCH_PATH> paths,
                    int systemChannel = -1);

// The fixed calibration rate (Hz) of a low-crosstalk board, variant as CalibrationClockFrequency
// takes it; none for other boards.
std::optional<double> LowCrosstalkRate(CBoard& board, int variant);

// A judged point's status: a failure beeps (when the run asks for it) and is counted; a reading
// out of range and a limited setting take their marks and footnote counters and turn a pass into
// a warning, as warning does; marks join the status.
std::uint32_t GradePoint(CCalRunContext& context, bool failed, bool warning, bool overRange,
                         bool limited = false, std::uint32_t marks = 0);

// The verdict of a verification point whose error (percent) is in point.error: failed at
// |error| >= tolerance (with a beep and the failed count), else passed, with a warning at
// |error| >= warning, when clamped or over range, or when a correction flag of the run is set.
// The point takes bits 17 (clamped) and 19 (over range) with their footnote counters and the
// bits of the run's eight condition flags (the four corrections counted); clearFlags clears
// them. The run's largest error follows. True when the point failed.
bool JudgeVerificationPoint(CCalRunContext& context, CCalDataPoint& point, double tolerance, double warning,
                            bool clamped, bool overRange, bool clearFlags);

// Stores the channel's calibration-table codes (gain, offset, position) into the point when
// ShowDacValues is set. When the entry cannot be read, logs logFormat (the image address, the
// channel bit, range, impedance and coupling) and throws Tchar_exception failure.
void StoreCalCodes(const CCalRunContext& context, CCalDataPoint& point, int systemChannel, std::int32_t range,
                   std::int32_t impedance, std::int32_t coupling, const char* logFormat, const char* failure);
