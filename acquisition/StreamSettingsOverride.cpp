#include "acquisition/StreamSettingsOverride.h"

#include "core/Config.h"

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
      m_packMode(config.SamplePackingModeId), m_autoDmaMode(config.AutoDmaMode)
{
}

CStreamSettingsOverride::~CStreamSettingsOverride()
{
    Restore();
}

void CStreamSettingsOverride::Restore()
{
    if (m_restored)
        return;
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
}
