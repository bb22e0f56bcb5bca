#pragma once

#include "core/Config.h"

#include <array>
#include <cstdint>

// The acquisition settings a streaming run sets for itself, kept as they were before the run and
// put back by Restore (at the latest by the destructor), so that every way out of a run leaves the
// user's settings as it found them. Beside the transfer settings it keeps the sample rate, each
// board record's clock values and the "assert DREQ" debug bit, which the bus benchmark sets.
class CStreamSettingsOverride
{
public:
    explicit CStreamSettingsOverride(CConfig& config);
    ~CStreamSettingsOverride();
    CStreamSettingsOverride(const CStreamSettingsOverride&) = delete;
    CStreamSettingsOverride& operator=(const CStreamSettingsOverride&) = delete;

    // Puts the saved values back; later calls do nothing.
    void Restore();
    bool Restored() const { return m_restored; }

private:
    CConfig& m_config;
    bool m_restored = false;
    std::int32_t m_transferMethod;
    bool m_continuous;
    std::uint32_t m_autoDmaSamplesPerTransfer;
    std::uint32_t m_samplesPerRecord;
    std::int32_t m_recordsPerTransfer;
    std::int32_t m_recordsPerCapture;
    std::int32_t m_transfersPerAcquisition;
    std::int32_t m_autoDmaTransfersPerAcquisition;
    std::uint32_t m_streamDelay;
    bool m_headers;
    bool m_footers;
    bool m_interleave;
    bool m_fifoStreaming;
    bool m_packing;
    std::int32_t m_packMode;
    std::int32_t m_autoDmaMode;
    bool m_waitTrigger;
    bool m_rateFromScale;
    double m_sampleRateHz;
    std::uint32_t m_dreqBit;

    struct BoardClock
    {
        std::int32_t intClockSource;
        double internalClockMHz;
        bool intClkPll;
        bool dualEdge;
        bool dualEdgeIQ;
    };
    std::array<BoardClock, CConfig::kMaxBoards> m_clocks;
};
