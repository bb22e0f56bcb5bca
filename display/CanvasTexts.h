/*
 * Gives names to string-table ids, so that code asking for a canvas text names it instead of
 * writing its number. The constants hold numbers alone: an id changed here has to change in the
 * string table too, or the name fetches another text. Two entries mark the start of a run whose
 * further names sit at the ids that follow, so those ids are taken as well.
 */
#pragma once

#include <cstdint>

// String-table ids of the canvas's texts.
namespace canvas_text {

constexpr std::uint32_t kFontHeight = 1019;
constexpr std::uint32_t kOutOfMemory = 2110;
constexpr std::uint32_t kPlugin = 2153;
constexpr std::uint32_t kPrinterNoBitmaps = 2229;
constexpr std::uint32_t kUnableToPrint = 2230;
constexpr std::uint32_t kMeterMinimum = 2243;
constexpr std::uint32_t kMeterMaximum = 2244;
constexpr std::uint32_t kMeterAverage = 2245;
constexpr std::uint32_t kMeterRms = 2282;

// From here to kTipMeterReadout the ids run on without a gap, 3600 to 3636; 3637 to 3639 have no
// name here.
constexpr std::uint32_t kTipChannelPosition = 3600;
constexpr std::uint32_t kTipMathPosition = 3601;
constexpr std::uint32_t kTipReferencePosition = 3602;
constexpr std::uint32_t kTipScrollLeft = 3603;
constexpr std::uint32_t kTipScrollRight = 3604;
constexpr std::uint32_t kTipHorizontalCursor = 3605;
constexpr std::uint32_t kTriggerPosition = 3606;
constexpr std::uint32_t kTriggerDelay = 3607;
constexpr std::uint32_t kTipExpansionPoint = 3608;
constexpr std::uint32_t kTipChannelCursor = 3609;
constexpr std::uint32_t kTipMathCursor = 3610;
constexpr std::uint32_t kTipReferenceCursor = 3611;
constexpr std::uint32_t kTipSampleRate = 3612;
constexpr std::uint32_t kTipTransfer = 3613;
constexpr std::uint32_t kTipTimestamp = 3614;
constexpr std::uint32_t kTipRecordCounter = 3615;
constexpr std::uint32_t kTipNextRecord = 3616;
constexpr std::uint32_t kTipPreviousRecord = 3617;
constexpr std::uint32_t kTipAcquireState = 3618;
constexpr std::uint32_t kTipElapsed = 3619;
constexpr std::uint32_t kTipCursorReadout = 3620;
constexpr std::uint32_t kTipMathCursorReadout = 3621;
constexpr std::uint32_t kTipChannelCursorReadout = 3622;
constexpr std::uint32_t kTipMathCursorReadouts = 3623;
constexpr std::uint32_t kTipReferenceCursorReadouts = 3624;
constexpr std::uint32_t kTipChannelScale = 3625;
constexpr std::uint32_t kTipMathScale = 3626;
constexpr std::uint32_t kTipReferenceScale = 3627;
constexpr std::uint32_t kTipMathHorizontalScale = 3628;
constexpr std::uint32_t kTipScalePrevious = 3629;
constexpr std::uint32_t kTipScaleNext = 3630;
constexpr std::uint32_t kTipHorizontalScale = 3631;
constexpr std::uint32_t kTipPlugin = 3632;
constexpr std::uint32_t kTipApiTrace = 3633;
constexpr std::uint32_t kTipSamples = 3634;
constexpr std::uint32_t kTipClockSource = 3635;
constexpr std::uint32_t kTipMeterReadout = 3636;
// The run takes up 3640 to 3652, right up to the clock sources, so a fourteenth state name would
// collide with the first of them.
constexpr std::uint32_t kFirstStateName = 3640;   // 13 names, by acquisition state
// The run takes up 3653 to 3666, with kPixfold next at 3667. As the source ids start at 1, source
// 14 is at 3653 + 13 = 3666.
constexpr std::uint32_t kFirstClockSource = 3653; // 14 names, clock source ids 1..14
constexpr std::uint32_t kPixfold = 3667;
constexpr std::uint32_t kAutoDma = 3668;
constexpr std::uint32_t kApiLog = 3669;
constexpr std::uint32_t kBoard = 3670;
constexpr std::uint32_t kTrigJ = 3671;
constexpr std::uint32_t kTrigK = 3672;
constexpr std::uint32_t kOutOfRange = 3673;
constexpr std::uint32_t kUncalibrated = 3674;
constexpr std::uint32_t kFilterActive = 3675;

} // namespace canvas_text
