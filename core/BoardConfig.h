/*
 * Gathers the record, trigger, clock and auxiliary I/O settings of one board together with its
 * channel records, as plain public data without methods. The member initialisers alone make a new
 * object a complete set of values.
 */
#pragma once

#include "core/ChannelConfig.h"
#include "core/TriggerEngineConfig.h"

#include <cstdint>

// The settings of one board of the system; CConfig holds one per possible board.
class CBoardConfig
{
public:
    // Sizes Channels. The trace numbers 0..63 for inputs hold four boards of 16 channels.
    static constexpr int kMaxChannels = 16;
    static constexpr int kEngineJ = 0;
    static constexpr int kEngineK = 1;

    std::int32_t RecordSystemId = 1;
    std::int32_t RecordBoardId = 1;
    std::uint32_t SamplesPerRecord = 8192;
    std::int32_t RecordsPerCapture = 1;
    std::int32_t TrigModeId = 0;
    std::uint32_t TrigDelaySamples = 0;
    std::int32_t TrigOperationListItem = 0;
    std::int32_t TrigOperationId = 0;
    std::int32_t ExtTrigRange = 0;
    std::int32_t ExtTrigCouplingListItem = 0;
    // Indexed by kEngineJ and kEngineK; the two start out different in their second and third
    // values.
    CTriggerEngineConfig TriggerEngine[2] = {{0, 0, 0, 0, 0.0}, {0, 1, 1, 0, 0.0}}; // J, K
    double PreTrigPercent = 50.0;
    std::int32_t UseIntClockSource = 1; // 1 internal, 0 external clock
    double InternalClockMHz = 10.0;
    double ExternalClockMHz = 10.0;
    std::int32_t ExternalClockDecimation = 1;
    std::int32_t ExternalClockReferenceLevel_percent = 50;
    std::int32_t ClockEdgeListItem = 0;
    // With SamplesPerRecord at 8192, this rate makes a record last 8192 / 1.6384e9 s = 5
    // microseconds.
    double RecordSampleRateHz = 1.6384e9;
    std::int32_t ExtClockTypeId = 2;
    bool EnableAuxIoTrigEnable = false;
    bool TrigEnableSlopeListItem = false;
    bool AuxIoConfigureAsInput = false;
    std::int32_t AuxInputMode = 1;
    std::int32_t AuxOutputMode = 0;
    std::int32_t AuxOutputPacerDivider = 1;
    bool AuxOutputDisablePacerReset = false;
    std::int32_t TrigEnableSourceListItem = 0;
    std::uint32_t GoodClockDuration_ns = 0; // the three clock-check fields survive SetDefaults
    std::uint32_t BadClockDuration_ns = 0;
    std::int32_t EnableOCTIgnoreBadClock = 0;
    bool UseIntClkPll = false; // internal clock through the 10 MHz reference PLL
    double IntPllFreq_mhz = 100.0;
    bool UseDualEdgeSampling = false;
    bool UseDualEdgeSamplingIQ = false;
    // Fresh entries all carry board, channel and global index 0, so their place must be set before
    // they can be told apart.
    CChannelConfig Channels[kMaxChannels];
    std::int32_t SimSignalFlag = 1;
    double SimSignalValues[4] = {1.0, 0.0, 1.0, 0.0};
};
