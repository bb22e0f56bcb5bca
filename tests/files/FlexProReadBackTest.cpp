// The program's own FlexPro exports, of a board channel and of a math channel, in volts and in
// codes, loaded back into a reference channel: the same count, rate and pre-trigger, the codes of
// a codes file as written, and 16-bit codes of a volts file whose top 12 bits are those codes.
#include "ExportTestSupport.h"
#include "analysis/IReferenceReaderHost.h"
#include "analysis/MathChannel.h"
#include "analysis/ReferenceChannel.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/MathChannelConfig.h"
#include "core/ReferenceChannelConfig.h"
#include "tests/board/BoardSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using export_test::Code;

constexpr std::uint32_t kSamples = 1000;
constexpr std::uint32_t kRangePlusMinus1V = 10; // 2 V peak to peak
constexpr std::uint32_t kRangePlusMinus4V = 12; // 8 V peak to peak

// The import dialog answers 12 bits in the given range.
class TwelveBits : public IReferenceReaderHost
{
public:
    bool RunImportDialog(ReferenceImportFields& f) override
    {
        ++asked;
        f.bits = 12;
        f.inputRange = range;
        return true;
    }
    bool ChooseArray(const std::vector<CRecordInfo>&, int&) override { return false; }
    int GetMasterBitsPerSample() const override { return 12; }
    int GetMasterBytesPerSample() const override { return 2; }
    std::uint64_t GetMasterMaxSamplesPerChannel() const override { return 1 << 20; }
    double GetCurrentSampleRate() const override { return 1e6; }
    std::uint32_t GetCurrentPreTrigger() const override { return 0; }

    std::uint32_t range = kRangePlusMinus1V;
    int asked = 0;
};

class FlexProReadBackTest : public korvel::test::BoardSystemTest
{
protected:
    void SetUp() override
    {
        BoardSystemTest::SetUp();
        Config().DisableMemoryMappedFiles = true;
        Config().TempFolder.clear();
        Config().ReferenceChannels[0] = CReferenceChannelConfig{};
        m_dir = home.Root() / "out";
        fs::create_directories(m_dir);
        ASSERT_TRUE(m_reference.Init(0));
        SetReferenceReaderHost(&m_host);

        // One record of two channels, 12 bits in 16-bit words, 2 pre-trigger samples at 1 GS/s;
        // channel 0 spans 2 V without offset, channel 1 holds mid scale.
        CCaptureBuffer& b = m_buffer;
        ASSERT_TRUE(b.Allocate(2, std::uint64_t{kSamples} * 2, 1, 16, 0));
        b.BytesPerSample = 2;
        b.BitsPerSample = 12;
        b.CodeShift = 4;
        b.SamplesPerRecord = kSamples;
        b.RecordsPerCapture = 1;
        b.SampleStride = 1;
        b.EnabledChannelCount = 2;
        b.EnabledChannelMask = 3;
        b.SamplesPerSecond = 1e9;
        b.PreTriggerSamples = 2;
        b.FullScaleCode = 4095.5;
        b.MidScaleCode = 2047.5;
        for (int c = 0; c < 2; ++c) {
            b.Channels[c].PeakToPeakInputRangeVolts = 2.0;
            b.Channels[c].OffsetVolts = 0.0;
            b.Channels[c].ProbeAttenuation = 1.0;
            std::uint8_t* p = b.GetSamplePointer(0, c, 0);
            for (std::uint32_t s = 0; s < kSamples; ++s) {
                const auto w = static_cast<std::uint16_t>((c == 0 ? Code(0, s) : 2048) << 4);
                std::memcpy(p + 2 * s, &w, 2);
            }
        }
    }
    void TearDown() override
    {
        SetReferenceReaderHost(nullptr);
        m_reference.Free();
        BoardSystemTest::TearDown();
    }
    // Loads the export, asking; its codes.
    std::vector<std::uint32_t> Load(const std::string& name)
    {
        std::vector<std::uint32_t> codes;
        EXPECT_TRUE(m_reference.Load((m_dir / (name + ".fpf")).string(), true)) << name;
        EXPECT_EQ(m_reference.SampleCount(), kSamples) << name;
        EXPECT_EQ(m_reference.PreTriggerSamples(), 2u) << name;
        EXPECT_EQ(m_reference.FirstSample(), 0u) << name;
        EXPECT_EQ(m_reference.SamplesPerRecord(), kSamples) << name;
        EXPECT_NEAR(m_reference.SamplesPerSecond(), 1e9, 1.0) << name;
        for (std::uint32_t i = 0; i < m_reference.SampleCount(); ++i)
            codes.push_back(m_reference.CodeAt(i));
        return codes;
    }
    // The 12-bit codes of 16-bit ones scaled from volts: the sixteen codes of 12-bit code c, the
    // first of them one low (the reader truncates; the board's exports put code 0 at the bottom of
    // the range, a quarter of a 16-bit code under the display's scale).
    static std::vector<std::uint32_t> To12Bits(const std::vector<std::uint32_t>& codes)
    {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t c : codes)
            out.push_back((c + 1) >> 4);
        return out;
    }

    fs::path m_dir;
    CCaptureBuffer m_buffer;
    CReferenceChannel m_reference;
    TwelveBits m_host;
};

TEST_F(FlexProReadBackTest, BoardChannelExportsLoadBackWithTheirCodes)
{
    std::vector<std::uint32_t> expect;
    for (std::uint32_t s = 0; s < kSamples; ++s)
        expect.push_back(Code(0, s));
    ASSERT_TRUE(m_buffer.ExportFlexPro(0, 0, 0, 0, kSamples - 1, m_dir / "codes", 3, nullptr, false, 0, 1,
                                       false, 0, 1));
    ASSERT_TRUE(m_buffer.ExportFlexPro(0, 0, 0, 0, kSamples - 1, m_dir / "volts", 2, nullptr, false, 0, 1,
                                       false, 0, 1));
    EXPECT_EQ(Load("codes"), expect);
    EXPECT_EQ(m_host.asked, 1);
    EXPECT_EQ(m_reference.BitsPerSample(), 12u);
    // The volts in the channel's +-1 V, the board's 2 V span.
    const std::vector<std::uint32_t> volts = Load("volts");
    EXPECT_EQ(m_reference.BitsPerSample(), 16u);
    EXPECT_EQ(To12Bits(volts), expect);
    EXPECT_EQ(m_host.asked, 1);
}

TEST_F(FlexProReadBackTest, MathChannelExportsLoadBackAlike)
{
    Config().ChannelsPerBoard = 2;
    CMathChannelConfig& m = Config().MathChannels[0];
    m.OperationId = 1; // X - Y
    m.Term1Id = 0;
    m.Term2Id = 1;
    m.InputRangeId = static_cast<std::int32_t>(kRangePlusMinus4V);
    m.ProbeAttenuation = 1;
    m.Disabled = false;
    CMathChannel math;
    ASSERT_EQ(math.Init(0, &m), 1);
    CCaptureBuffer* buffers[] = {&m_buffer};
    ASSERT_TRUE(
        math.Export(buffers, 0, 0, kSamples - 1, m_dir / "mcodes", 3, nullptr, false, 0, 1, false, 0, 1));
    ASSERT_TRUE(
        math.Export(buffers, 0, 0, kSamples - 1, m_dir / "mvolts", 2, nullptr, false, 0, 1, false, 0, 1));
    m_host.range = kRangePlusMinus4V;
    const std::vector<std::uint32_t> codes = Load("mcodes");
    // X - Y varies with X: not a constant file.
    EXPECT_NE(codes.front(), codes.back());
    CConfig::Instance().ReferenceChannels[0].FileInputRangeId = static_cast<std::int32_t>(kRangePlusMinus4V);
    ASSERT_TRUE(m_reference.ReloadFileParameters());
    EXPECT_EQ(To12Bits(Load("mvolts")), codes);
}

} // namespace
