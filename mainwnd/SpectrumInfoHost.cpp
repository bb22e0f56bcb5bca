#include "mainwnd/SpectrumInfoHost.h"

#include "analysis/FFT.h"
#include "analysis/ReferenceChannel.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureBufferSampleSource.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "display/ICanvasHost.h"

#include <algorithm>

bool CSpectrumInfoHost::HaveCapturedData() const
{
    return m_host.HaveDisplayData();
}

bool CSpectrumInfoHost::IsChannelEnabled(int channel) const
{
    const CChannelConfig* block = CConfig::Instance().GetTrace(channel);
    return block && !block->Disabled;
}

const CFFT* CSpectrumInfoHost::ChannelSpectrum(int channel, std::uint32_t& samples, double& sampleRate)
{
    if (channel >= 72 && channel < 80) {
        CReferenceChannel* reference = m_host.GetReferenceChannel(channel - 72);
        if (!reference || !reference->IsLoaded() || !reference->ComputeSpectrum())
            return nullptr;
        samples = reference->SamplesPerRecord();
        sampleRate = reference->SamplesPerSecond();
        return &reference->Spectrum();
    }
    if (channel < 0 || channel >= 64)
        return nullptr;
    // Blocks of channels beyond the open boards can be enabled: look the board up with a bound.
    const int perBoard = std::max(CConfig::Instance().ChannelsPerBoard, 1);
    const int board = channel / perBoard;
    const int c = channel % perBoard;
    const std::span<CCaptureBuffer* const> buffers = m_host.GetDisplayBuffers();
    CFFT* fft = m_host.GetChannelFft(board, c);
    if (!fft) {
        LogPrintf("[503] Board %d NULL", board);
        return nullptr;
    }
    if (buffers.empty()) {
        LogPrintf("[504] Invalid capture buffer array");
        return nullptr;
    }
    if (board >= static_cast<int>(buffers.size()))
        return nullptr;
    CCaptureBuffer* buffer = buffers[static_cast<std::size_t>(board)];
    if (!buffer || buffer->PixfoldPresent)
        return nullptr;
    if (!m_spectrumView) {
        CCaptureBufferSampleSource source(*buffer);
        if (!fft->Calculate(&source, c, m_record))
            return nullptr;
    }
    samples = buffer->SamplesPerRecord;
    sampleRate = buffer->SamplesPerSecond;
    return fft;
}
