/*
 * Finds the spectrum behind a channel number and hands it out with its record length and sample
 * rate. ChannelSpectrum splits the numbers into ranges: reference channels come from the canvas
 * host, math channels go through MathSpectrum, and the rest map to a board and one of its
 * channels. The display buffers supply the samples, and m_record picks the record to transform. A
 * null result means there is nothing to analyse, and samples and sampleRate are then left unset.
 * Returned pointers stay owned by the host, the reference channel or this object.
 */
#include "mainwnd/SpectrumInfoHost.h"

#include "dsp/IAnalysisHost.h"
#include "analysis/ReferenceChannel.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureBufferSampleSource.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "core/MathChannelConfig.h"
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
    // Channels 72 to 79 are the reference channels, so 74 asks for reference 2. The tests run left
    // to right, so a spectrum is computed only for a reference that exists and is loaded.
    if (channel >= 72 && channel < 80) {
        CReferenceChannel* reference = m_host.GetReferenceChannel(channel - 72);
        if (!reference || !reference->IsLoaded() || !reference->ComputeSpectrum())
            return nullptr;
        samples = reference->SamplesPerRecord();
        sampleRate = reference->SamplesPerSecond();
        return &reference->Spectrum();
    }
    // Channels 64 to 71 are the math channels: 66 becomes index 2.
    if (channel >= 64 && channel < 72)
        return MathSpectrum(channel - 64, samples, sampleRate);
    if (channel < 0 || channel >= 64)
        return nullptr;
    // Blocks of channels beyond the open boards can be enabled: look the board up with a bound.
    const int perBoard = std::max(CConfig::Instance().ChannelsPerBoard, 1);
    // With 4 channels per board, channel 6 is channel 2 of board 1. The lower bound of 1 above
    // keeps a zero setting from dividing by zero.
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
    // In the spectrum view the board's FFT already holds its result, so it is returned as it is;
    // otherwise the displayed record is transformed now.
    if (!m_spectrumView) {
        CCaptureBufferSampleSource source(*buffer);
        if (!fft->Calculate(&source, c, m_record))
            return nullptr;
    }
    samples = buffer->SamplesPerRecord;
    sampleRate = buffer->SamplesPerSecond;
    return fft;
}

const CFFT* CSpectrumInfoHost::MathSpectrum(int index, std::uint32_t& samples, double& sampleRate)
{
    const CConfig& config = CConfig::Instance();
    const CMathChannelConfig& math = config.MathChannels[index];
    // Only the sum, difference and product of two channels have a spectrum to analyse.
    if (!IsChannelEnabled(64 + index) || math.OperationId < 0 || math.OperationId > 2)
        return nullptr;
    const std::span<CCaptureBuffer* const> buffers = m_host.GetDisplayBuffers();
    if (buffers.empty()) {
        LogPrintf("[507] Invalid capture buffer array");
        return nullptr;
    }
    const int perBoard = std::max(config.ChannelsPerBoard, 1);
    const int count = static_cast<int>(buffers.size());
    // A negative id can still divide to board 0 (-1 / 4 is 0), so the test below checks the ids as
    // well as the quotients.
    const int boardX = math.Term1Id / perBoard;
    const int boardY = math.Term2Id / perBoard;
    // Operands of a larger system's settings are not in this one.
    if (math.Term1Id < 0 || math.Term2Id < 0 || boardX >= count || boardY >= count)
        return nullptr;
    CCaptureBuffer* bx = buffers[static_cast<std::size_t>(boardX)];
    CCaptureBuffer* by = buffers[static_cast<std::size_t>(boardY)];
    if (!bx || !by || bx->PixfoldPresent || !IsChannelEnabled(math.Term1Id) ||
        !IsChannelEnabled(math.Term2Id))
        return nullptr;
    // The settings are copied on each call, so a change to the math channel takes effect at the
    // next request. The result lives in m_mathFft, which the next math channel's request reuses.
    m_mathFftSettings.FFTWindowId = math.FFTWindowId;
    m_mathFftSettings.FFTReferenceId = math.FFTReferenceId;
    m_mathFftSettings.FFTMaxEntries = math.FFTMaxEntries;
    m_mathFftSettings.FFTRecordsToAverage = 1;
    // Each spectrum takes its reference from the bits of the record it transforms.
    const IAnalysisHost* analysis = GetAnalysisHost();
    const int bits = analysis && analysis->GetMasterBitsPerSample() >= 8 ? -1 : 16;
    if (!m_mathFft.Init(&m_mathFftSettings, bits))
        return nullptr;
    CCaptureBufferSampleSource sx(*bx);
    CCaptureBufferSampleSource sy(*by);
    if (!m_mathFft.CalculateCombined(&sx, math.Term1Id % perBoard, &sy, math.Term2Id % perBoard,
                                     math.OperationId, m_record))
        return nullptr;
    samples = bx->SamplesPerRecord;
    sampleRate = bx->SamplesPerSecond;
    return &m_mathFft;
}
