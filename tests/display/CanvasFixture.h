#pragma once

#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "display/Canvas.h"
#include "display/ICanvasHost.h"
#include "platform/ColorRef.h"
#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace canvas_test {

constexpr platform::COLORREF kTraceColor = 0x00FF00; // green
constexpr platform::COLORREF kSecondColor = 0xFF00FF;
constexpr platform::COLORREF kGraticuleColor = 0x808080;
constexpr platform::COLORREF kCursorColor = 0x00FFFF; // yellow
constexpr int kClientWidth = 1040;
constexpr int kClientHeight = 800;

inline QRgb Rgb(platform::COLORREF c)
{
    return platform::ColorRefToQColor(c).rgb();
}

// A host that counts what the canvas asks of the engine and answers temperatures from a table.
class FakeHost : public ICanvasHost
{
public:
    bool IsAcquisitionRunning() const override { return running.load(); }
    bool IsCaptureHeldBack() const override { return heldBack.load(); }
    bool HaveDisplayData() const override { return displayed.load(); }
    void RequestRefresh(bool) override { ++refreshes; }
    void ComputePixfoldParameters(bool) override { ++pixfoldComputations; }
    std::span<CCaptureBuffer* const> GetDisplayBuffers() const override { return buffers; }
    void* GetBoardBySystemId(int, int) override { return this; }
    std::vector<kvx::driver_feature_t> GetSupportedDriverFeatures(void*) override
    {
        if (throwOnQuery)
            throw std::runtime_error("driver");
        return features;
    }
    std::vector<kvx::power_monitor_channel_t> GetPowerMonitorChannels(void*) override { return sensors; }
    std::string GetSystemDescription() const override { return "Simulated ATS9999"; }
    CFFT* GetChannelFft(int board, int channel) const override
    {
        return board == 0 && channel >= 0 && channel < 4 ? ffts[static_cast<std::size_t>(channel)] : nullptr;
    }
    CReferenceChannel* GetReferenceChannel(int index) const override
    {
        return index == 0 ? reference : nullptr;
    }

    std::atomic<bool> running{false};
    std::atomic<bool> heldBack{false};
    std::atomic<bool> displayed{false}; // a capture is displayed
    std::atomic<int> refreshes{0};
    std::atomic<int> pixfoldComputations{0};
    bool throwOnQuery = false;
    std::vector<kvx::driver_feature_t> features{kvx::driver_feature_t::feature_0};
    std::vector<kvx::power_monitor_channel_t> sensors;
    std::array<CFFT*, 4> ffts{};            // board 0's channels
    std::vector<CCaptureBuffer*> buffers;   // the engine's display buffers (the hit tests read them)
    CReferenceChannel* reference = nullptr; // reference channel 0
};

// Code of channel c, record r, sample s.
using CodeFn = std::function<std::uint16_t(int c, int r, std::uint32_t s)>;

// A 16-bit in-memory capture of one board: range 2 V peak to peak, no offset, all channels on.
inline std::unique_ptr<CCaptureBuffer> MakeBuffer(int channels, std::uint32_t samples, int records,
                                                  double rate, const CodeFn& code)
{
    auto b = std::make_unique<CCaptureBuffer>();
    EXPECT_TRUE(b->Allocate(channels, std::uint64_t{samples} * 2 * static_cast<std::uint64_t>(records),
                            records, 16, 0));
    b->BitsPerSample = 16;
    b->BytesPerSample = 2;
    b->CodeShift = 0;
    b->SamplesPerRecord = samples;
    b->SamplesPerSecond = rate;
    b->SecondsPerRecord = samples / rate;
    b->RecordsPerCapture = static_cast<std::uint32_t>(records);
    b->MidScaleCode = 32767.5;
    b->FullScaleCode = 65535.5;
    b->EnabledChannelCount = channels;
    b->EnabledChannelMask = (1u << channels) - 1;
    for (int c = 0; c < channels; ++c) {
        b->Channels[c].Disabled = 0;
        b->Channels[c].PeakToPeakInputRangeVolts = 2.0;
        b->Channels[c].OffsetVolts = 0.0;
        b->Channels[c].ProbeAttenuation = 1.0;
        for (int r = 0; r < records; ++r) {
            auto* p = reinterpret_cast<std::uint16_t*>(b->GetSamplePointer(r, c, 0));
            for (std::uint32_t s = 0; s < samples; ++s)
                p[s] = code(c, r, s);
        }
    }
    return b;
}

// A file-backed buffer holding the first channels of a 16-bit buffer in memory of one record, with
// its rate and channel settings; null on failure.
inline std::unique_ptr<CCaptureBuffer> FileBackedCopy(CCaptureBuffer& memory, std::uint32_t samples,
                                                      int channels = 1)
{
    auto file = std::make_unique<CCaptureBuffer>();
    if (!file->Allocate(channels, std::uint64_t{samples} * 2, 1, 16, 1))
        return nullptr;
    file->BitsPerSample = 16;
    file->BytesPerSample = 2;
    file->SamplesPerRecord = samples;
    file->SamplesPerSecond = memory.SamplesPerSecond;
    file->RecordsPerCapture = 1;
    file->MidScaleCode = memory.MidScaleCode;
    file->FullScaleCode = memory.FullScaleCode;
    file->EnabledChannelCount = channels;
    file->EnabledChannelMask = (1u << channels) - 1;
    file->FileBacked = 1;
    for (int c = 0; c < channels; ++c) {
        file->Channels[c].Disabled = memory.Channels[c].Disabled;
        file->Channels[c].PeakToPeakInputRangeVolts = memory.Channels[c].PeakToPeakInputRangeVolts;
        file->Channels[c].ProbeAttenuation = memory.Channels[c].ProbeAttenuation;
        // Channel c's record lies c records into the file.
        if (!file->WriteBackingFile(memory.GetSamplePointer(0, c, 0), std::size_t{samples} * 2,
                                    std::uint64_t{samples} * 2 * static_cast<std::uint64_t>(c)))
            return nullptr;
    }
    return file;
}

// The display of these tests: one board of four channels, channel A green in the middle of the
// plot at 0.5 V per division (the whole 2 V range spans four divisions).
class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = std::make_unique<CConfig>(CConfig::Instance());
        CConfig& c = CConfig::Instance();
        c.BoardCount = 1;
        c.ChannelsPerBoard = 4;
        c.ChannelCount = 4;
        c.RebuildTraceTable();
        for (int i = 0; i < 80; ++i)
            if (CChannelConfig* ch = c.GetTrace(i))
                ch->Disabled = true;
        CChannelConfig& a = *c.GetTrace(0);
        a.Disabled = false;
        a.Color = kTraceColor;
        a.LineStyle = CDisplaySettings::StylePoints;
        a.VoltsPerDivision = 0.5;
        a.VerticalPosFraction = 0.5;
        a.VerticalOffset_volts = 0.0;
        c.ViewMode = 0;
        c.ScopeGraticuleStyle = 0;
        c.ScopeBackgroundColor = 0;
        c.ScopeGraticuleColor = kGraticuleColor;
        c.ScopeCursorColor = kCursorColor;
        c.DisplayStyle = 0;
        c.EnablePixfoldEmulator = true;
        c.MinSamplesForPixfoldEmulation = 1000;
        c.EnableSincInterpolation = false;
        c.InterpolateTriggerPosition = false;
        c.MathChannelCount = 0;
        c.ReferenceChannelCount = 0;
        c.UseSimulator = true;
        c.EnablePlugins = false;
        c.ShowFPS = false;
        c.SampleRateHz = 1e6;
        c.SamplesPerRecord = 8192;
        c.SecondsPerDivision = 1e-4;
        canvas.PreSubclassWindow(kClientWidth, kClientHeight);
    }
    void TearDown() override
    {
        CConfig::Instance() = *m_saved;
        platform::ResetTickSource();
    }

    // Publishes the settings and draws the buffers.
    void Draw(const std::vector<CCaptureBuffer*>& buffers, int record = 0)
    {
        canvas.PublishSettings();
        canvas.DrawFrame(buffers, record);
    }
    QImage Frame() const { return canvas.CopyToBitmap(); }
    CCanvas::Layout Layout()
    {
        Draw({});
        return canvas.GetLayout();
    }
    // The row of a code of channel A, as the traces convert it.
    static int Row(const CCanvas::Layout& L, double code, double voltsPerDivision = 0.5)
    {
        const double volts = 1.0 * (code * 2.0 / 65535.5 - 2.0 / 2.0 + 0.0);
        const double pixelsPerVolt = L.division / voltsPerDivision;
        return L.plotTop + static_cast<int>(L.plotHeight * 0.5) -
               static_cast<int>(std::trunc(volts * pixelsPerVolt));
    }
    // Channel-coloured pixels of a column inside the plot.
    static std::vector<int> ColourRows(const QImage& image, const CCanvas::Layout& L, int x,
                                       platform::COLORREF colour = kTraceColor)
    {
        std::vector<int> rows;
        for (int y = L.plotTop; y <= L.plotBottom; ++y)
            if (image.pixel(x, y) == Rgb(colour))
                rows.push_back(y);
        return rows;
    }

    FakeHost host;
    CCanvas canvas{&host};

private:
    std::unique_ptr<CConfig> m_saved;
};

} // namespace canvas_test
