/*
 * Takes a snapshot of settings in the constructor and writes it back once, in Restore or in the
 * destructor if Restore has not run. In between, the caller is free to change the live CConfig,
 * which is held by reference and so must outlive this object. Changes made to the saved fields
 * during that time are lost on restoring, whoever made them. Only the configuration is written; no
 * board is told of it here.
 */
#include "acquisition/StreamSettingsOverride.h"

#include "core/Config.h"

namespace {
// DebugFlags bit 2: assert DREQ at the start of a capture.
constexpr std::uint32_t kDreqBit = 1u << 2;
} // namespace

// Must be built before the run's first write to these fields, since the values are read here and
// at no later point. Of DebugFlags just the DREQ bit is kept.
CStreamSettingsOverride::CStreamSettingsOverride(CConfig& config)
    : m_config(config), m_transferMethod(config.TransferMethod), m_continuous(config.EnableContinuousAutoDma),
      m_autoDmaSamplesPerTransfer(config.AutoDmaSamplesPerTransfer),
      m_samplesPerRecord(config.SamplesPerRecord), m_recordsPerTransfer(config.RecordsPerTransfer),
      m_recordsPerCapture(config.RecordsPerCapture),
      m_transfersPerAcquisition(config.TransfersPerAcquisition),
      m_autoDmaTransfersPerAcquisition(config.AutoDmaTransfersPerAcquisition),
      m_streamDelay(config.StreamDelay_ms), m_headers(config.EnableAutoDmaHeaders),
      m_footers(config.EnableAutoDmaFooters), m_interleave(config.EnableSampleInterleave),
      m_fifoStreaming(config.EnableFifoStreaming), m_packing(config.EnableSamplePacking),
      m_packMode(config.SamplePackingModeId), m_autoDmaMode(config.AutoDmaMode),
      m_waitTrigger(config.AutoDmaWaitTrigger), m_rateFromScale(config.SetSampleRateFromScale),
      m_sampleRateHz(config.SampleRateHz), m_dreqBit(config.DebugFlags & kDreqBit)
{
    for (int i = 0; i < CConfig::kMaxBoards; ++i) {
        const CBoardConfig& b = config.Boards[i];
        m_clocks[i] = {b.UseIntClockSource, b.InternalClockMHz, b.UseIntClkPll, b.UseDualEdgeSampling,
                       b.UseDualEdgeSamplingIQ};
    }
}

CStreamSettingsOverride::~CStreamSettingsOverride()
{
    Restore();
}

void CStreamSettingsOverride::Restore()
{
    if (m_restored)
        return;
    // With the flag set, the destructor leaves alone whatever was changed after an explicit
    // Restore.
    m_restored = true;
    CConfig& c = m_config;
    c.TransferMethod = m_transferMethod;
    c.EnableContinuousAutoDma = m_continuous;
    c.AutoDmaSamplesPerTransfer = m_autoDmaSamplesPerTransfer;
    c.SamplesPerRecord = m_samplesPerRecord;
    c.RecordsPerTransfer = m_recordsPerTransfer;
    c.RecordsPerCapture = m_recordsPerCapture;
    c.TransfersPerAcquisition = m_transfersPerAcquisition;
    c.AutoDmaTransfersPerAcquisition = m_autoDmaTransfersPerAcquisition;
    c.StreamDelay_ms = m_streamDelay;
    c.EnableAutoDmaHeaders = m_headers;
    c.EnableAutoDmaFooters = m_footers;
    c.EnableSampleInterleave = m_interleave;
    c.EnableFifoStreaming = m_fifoStreaming;
    c.EnableSamplePacking = m_packing;
    c.SamplePackingModeId = m_packMode;
    c.AutoDmaMode = m_autoDmaMode;
    c.AutoDmaWaitTrigger = m_waitTrigger;
    c.SetSampleRateFromScale = m_rateFromScale;
    c.SampleRateHz = m_sampleRateHz;
    // The other debug bits keep their current state: a saved bit of 0 and flags now at 0x7 give
    // 0x3.
    c.DebugFlags = (c.DebugFlags & ~kDreqBit) | m_dreqBit;
    for (int i = 0; i < CConfig::kMaxBoards; ++i) {
        CBoardConfig& b = c.Boards[i];
        const BoardClock& k = m_clocks[i];
        b.UseIntClockSource = k.intClockSource;
        b.InternalClockMHz = k.internalClockMHz;
        b.UseIntClkPll = k.intClkPll;
        b.UseDualEdgeSampling = k.dualEdge;
        b.UseDualEdgeSamplingIQ = k.dualEdgeIQ;
    }
}
