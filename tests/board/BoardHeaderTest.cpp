/*
 * Checks the header that a started fake board writes into a capture buffer, and the Pixfold window
 * and FIR filters that go with it. Tests change the shared configuration, publish it as a snapshot
 * and then configure the next buffer, so an edit has no effect on a header until it is published.
 * Configure does these steps in order for most of the tests. The Pixfold test instead publishes by
 * hand and calls the calculation directly, and the filter test does so for a configuration that
 * must fail. Configuration and plot globals belong to the process, which is why the fixture begins
 * with default settings.
 */
#include "board/Board.h"

#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoard.h"

#include <gtest/gtest.h>

#include <memory>

using namespace korvel::test;

namespace {

// A started fake board whose next buffer gets its header from the settings in CConfig.
class BoardHeaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal::Instance().BuildValueTables();
        // Puts the defaults back before the two assignments below, so settings from an earlier
        // test do not leak in.
        CConfig::Instance() = CConfig();
        config().MaxBytesPerTransfer = 4096;
        config().SampleRateHz = 1e9;
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override { log.reset(); }

    // Settings published, header filled.
    CCaptureBuffer* Configure(TestBoard& board)
    {
        // Publishing comes first, because the header is filled from the published settings and not
        // from later edits of CConfig.
        board.GetSettings().InitParameters();
        CCaptureBuffer* buffer = board.GetNextCaptureBuffer();
        // A fatal assertion cannot be used in a function that returns a value, so a null buffer is
        // recorded here and returned. Callers assert on it before reading fields.
        EXPECT_NE(buffer, nullptr);
        if (buffer) {
            EXPECT_TRUE(board.ConfigureAcquisition(buffer));
        }
        return buffer;
    }

    static CConfig& config() { return CConfig::Instance(); }

    TempHome home;
    std::unique_ptr<LogCapture> log;
};

TEST_F(BoardHeaderTest, EightBitDebugDataOnASixteenBitBoard)
{
    TestBoard board;
    ASSERT_TRUE(board.Start());
    // With this flag set, the header describes one-byte samples although the board delivers 16
    // bits.
    config().DebugFlags = 0x800;
    struct Case
    {
        bool oldCalibration;
        double mid;
        double full;
        std::uint32_t flag;
    };
    // Old calibration takes whole codes, 128 and 255, and sets flag 0x8. The other scheme uses
    // half codes, 127.5 and 255.5, and leaves the flag clear. Both rounds use the same board, so
    // the second also shows that the flag does not stick.
    for (const Case c : {Case{true, 128.0, 255.0, 0x8}, Case{false, 127.5, 255.5, 0}}) {
        config().UseOldAdcCalibration = c.oldCalibration;
        CCaptureBuffer* buffer = Configure(board);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->BitsPerSample, 8u);
        EXPECT_EQ(buffer->BytesPerSample, 1u);
        EXPECT_EQ(buffer->CodeShift, 0u);
        EXPECT_DOUBLE_EQ(buffer->MidScaleCode, c.mid);
        EXPECT_DOUBLE_EQ(buffer->FullScaleCode, c.full);
        EXPECT_EQ(buffer->Flags & 0x8, c.flag);
    }
}

TEST_F(BoardHeaderTest, HeaderFollowsSettingsAndChannels)
{
    TestBoard board;
    ASSERT_TRUE(board.Start());
    CBoardConfig& record = config().Boards[0];
    record.SamplesPerRecord = 2000;
    record.RecordsPerCapture = 3;
    record.TrigDelaySamples = 7;
    // Leaves channel 0 as the one in use, so the mask is 1 and the count is 1 further down.
    record.Channels[1].Disabled = true;
    config().GetTrace(0)->InputRangeId = 12; // +/- 4 V
    config().GetTrace(0)->ProbeAttenuation = 10.0;
    CCaptureBuffer* buffer = Configure(board);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->SequenceNumber, board.GetCaptureCounter());
    EXPECT_EQ(buffer->BitsPerSample, 16u);
    EXPECT_EQ(buffer->BytesPerSample, 2u);
    // The half-code scheme again, now for 16 bits: 65535 + 0.5.
    EXPECT_DOUBLE_EQ(buffer->FullScaleCode, 65535.5);
    EXPECT_EQ(buffer->SamplesPerRecord, 2000u);
    EXPECT_EQ(buffer->RecordsPerCapture, 3u);
    EXPECT_EQ(buffer->TriggerDelaySamples, 7u);
    // 2000 samples at 1e9 per second take 2 microseconds.
    EXPECT_DOUBLE_EQ(buffer->SecondsPerRecord, 2e-6);
    EXPECT_EQ(buffer->Channels[0].Disabled, 0u);
    EXPECT_EQ(buffer->Channels[1].Disabled, 1u);
    // The range runs from -4 V to +4 V, so peak to peak is 8. The probe factor of 10 is stored
    // beside it and not multiplied in.
    EXPECT_DOUBLE_EQ(buffer->Channels[0].PeakToPeakInputRangeVolts, 8.0);
    EXPECT_DOUBLE_EQ(buffer->Channels[0].ProbeAttenuation, 10.0);
    EXPECT_EQ(buffer->EnabledChannelMask, 1u);
    EXPECT_EQ(buffer->EnabledChannelCount, 1);
    EXPECT_EQ(buffer->SamplesPerTimestampTick, 2u);
    // Without on-board memory every channel shares the first block; 6000 samples do not fit
    // its 1024 x 2 channels, so the capture goes to the backing file.
    EXPECT_EQ(buffer->Flags, 0x40u);
    EXPECT_EQ(buffer->FileBacked, 1u);
    EXPECT_EQ(board.GetLastSamplesPerRecord(), 2000u);

    // The engine's copy of a header counts as a capture of its own.
    CCaptureBuffer* target = board.GetNextCaptureBuffer();
    // The settings and flags are copied but the sequence number is not: the target gets the next
    // one, here the source's plus 1.
    board.CopyCaptureHeader(buffer, target);
    EXPECT_EQ(target->SequenceNumber, buffer->SequenceNumber + 1);
    EXPECT_EQ(target->SamplesPerRecord, 2000u);
    EXPECT_EQ(target->Flags, 0x40u);
    EXPECT_DOUBLE_EQ(target->Channels[0].ProbeAttenuation, 10.0);
}

TEST_F(BoardHeaderTest, StreamingLayoutFlags)
{
    TestBoard board;
    ASSERT_TRUE(board.Start());
    config().TransferMethod = 2;
    config().RecordsPerTransfer = 1;
    config().TransfersPerAcquisition = 1;
    config().Boards[0].Channels[1].Disabled = false;
    struct Case
    {
        int mode;
        bool interleave;
        bool headers;
        bool footers;
        std::uint32_t flags;
        std::uint32_t stride;
        std::uint32_t headerSamples;
    };
    // Flags build on 0x01. Headers add 0x04 and 8 header samples; interleave adds 0x10 and doubles
    // the stride. Mode 1 adds 0x02, and the footers add 0x40000000. Mode 2 gives 0x113 with a
    // stride of 2 although the interleave setting is off, so that mode brings its own
    // interleaving.
    const Case cases[] = {
        {0, false, false, false, 0x01, 1, 0},  {0, false, true, false, 0x05, 1, 8},
        {0, true, false, false, 0x11, 2, 0},   {1, false, false, true, 0x40000003, 1, 0},
        {2, false, false, false, 0x113, 2, 0},
    };
    for (const Case& c : cases) {
        config().AutoDmaMode = c.mode;
        config().EnableSampleInterleave = c.interleave;
        config().EnableAutoDmaHeaders = c.headers;
        config().EnableAutoDmaFooters = c.footers;
        CCaptureBuffer* buffer = Configure(board);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Flags, c.flags) << c.mode;
        EXPECT_EQ(buffer->StreamLayout, 1u);
        EXPECT_EQ(buffer->SampleStride, c.stride) << c.mode;
        EXPECT_EQ(buffer->HeaderSamples, c.headerSamples) << c.mode;
        EXPECT_EQ(buffer->FileBacked, 0u);
    }
    // The mode is still 2 from the last case, yet 0x02, 0x10 and 0x100 are gone from the result:
    // continuous streaming takes precedence over the mode.
    config().EnableContinuousAutoDma = true;
    config().EnableSamplePacking = true;
    config().SamplePackingModeId = 2;
    CCaptureBuffer* buffer = Configure(board);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Flags, 0x20000021u);
}

TEST_F(BoardHeaderTest, PixfoldWindowForAWholeRecord)
{
    TestBoard board;
    // Set before Start, so the board is already capable when it starts.
    board.SetPixfoldCapable(true);
    ASSERT_TRUE(board.Start());
    CGlobal& global = CGlobal::Instance();
    global.m_plotRect.left = 0;
    global.m_plotRect.right = 1000;
    global.m_plotZoomStart = -1.0;
    global.m_plotScale = 100;
    config().SecondsPerDivision = 1e-6;
    config().TransferMethod = 1;
    // The calculation uses published settings, so the time base and transfer method set above must
    // be in the snapshot before the first call.
    board.GetSettings().PublishSnapshot();

    struct Case
    {
        std::uint32_t samples;
        std::uint32_t factor;
        std::uint32_t points;
    };
    // The factor is samples per column, rounded up. 1000000 over 1000 columns gives 1000 and 1000
    // points; one more sample gives 1001, and 1000001 / 1001 leaves 999 whole points. Rounding
    // down would produce more points than columns.
    for (const Case c : {Case{1000000, 1000, 1000}, Case{1000001, 1001, 999}}) {
        board.SetPixfoldParameters(c.samples, 1e9); // 1 ms at 100 pixels per us: far beyond the canvas
        const CBoardSettings& s = board.GetSettings();
        EXPECT_EQ(s.m_pixfoldStart, 0u);
        EXPECT_EQ(s.m_pixfoldFactor, c.factor) << c.samples;
        EXPECT_EQ(s.m_pixfoldPoints, c.points) << c.samples;
        EXPECT_EQ(s.m_pixfoldActive, 1);
    }
    EXPECT_EQ(board.GetLastSamplesPerRecord(), 1000001u);

    // A zero-width canvas still gets one column; an FFT math channel turns Pixfold off.
    global.m_plotRect.right = 0;
    config().MathChannelCount = 1;
    config().MathChannels[0].Disabled = false;
    config().MathChannels[0].OperationId = 3;
    board.GetSettings().PublishSnapshot();
    board.SetPixfoldParameters(5000, 1e9);
    // One column has to hold the whole record, so the factor equals the 5000 samples. It is
    // calculated even though Pixfold is off; the points and the active mark are what become 0.
    EXPECT_EQ(board.GetSettings().m_pixfoldFactor, 5000u);
    EXPECT_EQ(board.GetSettings().m_pixfoldPoints, 0u);
    EXPECT_EQ(board.GetSettings().m_pixfoldActive, 0);

    // Zoomed: the window ends at the record's end.
    global.m_plotRect.right = 500;
    // The plot values are read at the call, so no new snapshot is needed. At 1024 samples per
    // second, 0.875 s is sample 896 and a span of 0.25 s is 256 samples.
    global.m_plotZoomStart = 0.875;
    global.m_plotSpan = 0.25;
    board.SetPixfoldParameters(1000, 1024); // 256 + 4 samples visible from sample 896
    // 896 + 260 would end at 1156, past the 1000 samples of the record, so the start moves back to
    // 740 and the window keeps its length. With 500 columns for 260 samples, no folding is needed
    // and the factor is 1.
    EXPECT_EQ(board.GetSettings().m_pixfoldStart, 1000u - 260u);
    EXPECT_EQ(board.GetSettings().m_pixfoldFactor, 1u);
    EXPECT_EQ(board.GetSettings().m_pixfoldPoints, 260u);
}

TEST_F(BoardHeaderTest, FiltersAreDesignedOncePerRequest)
{
    TestBoard board;
    ASSERT_TRUE(board.Start());
    CChannelConfig& channel = *config().GetTrace(0);
    channel.FilterDisabled = false;
    // This is the request to design a filter; enabling the filter and setting its length alone are
    // not what the later steps call a new request.
    channel.FilterFlag = 1;
    channel.FilterWindow = CFirFilter::WindowHamming;
    channel.FilterLength = 37;
    CCaptureBuffer* buffer = Configure(board);
    ASSERT_NE(buffer, nullptr);
    // The load counter runs over the whole test, so the later checks compare totals: 1 after the
    // design, 2 after switching off.
    EXPECT_EQ(board.Calls(TestBoard::Call::FirLoad), 1);
    EXPECT_EQ(buffer->FilteredChannelMask, 1u);
    ASSERT_NE(board.GetChannelFirFilter(0), nullptr);
    EXPECT_TRUE(board.GetChannelFirFilter(0)->IsInUse());
    // The tap count is the requested length, without rounding to an even number or a block size.
    EXPECT_EQ(board.GetChannelFirFilter(0)->GetTapCount(), 37);
    EXPECT_NE(board.GetChannelFirFilter(0)->GetTaps16(), nullptr);

    // No new request: nothing is designed or loaded again.
    buffer = Configure(board);
    EXPECT_EQ(board.Calls(TestBoard::Call::FirLoad), 1);
    EXPECT_EQ(buffer->FilteredChannelMask, 1u);

    // Switching the filter off reloads the board once, to take the active filter out.
    channel.FilterDisabled = true;
    buffer = Configure(board);
    EXPECT_EQ(board.Calls(TestBoard::Call::FirLoad), 2);
    EXPECT_EQ(buffer->FilteredChannelMask, 0u);
    // The filter object stays with the channel after switching off and is just marked as not in
    // use, so a non-null pointer does not mean that filtering is active.
    EXPECT_FALSE(board.GetChannelFirFilter(0)->IsInUse());
    buffer = Configure(board);
    EXPECT_EQ(board.Calls(TestBoard::Call::FirLoad), 2);

    // A design that fails keeps the request for the next attempt.
    channel.FilterDisabled = false;
    channel.FilterFlag = 1;
    // A filter with no taps cannot be designed, which forces the failure.
    channel.FilterLength = 0;
    // The steps of Configure are written out here because that helper expects success and would
    // report this intended failure as an error.
    board.GetSettings().InitParameters();
    buffer = board.GetNextCaptureBuffer();
    EXPECT_FALSE(board.ConfigureAcquisition(buffer));
    EXPECT_TRUE(log->Has("[1428] Create filter coefficeints failed"));
    EXPECT_TRUE(board.GetSettings().GetSnapshot().Channels[0].FilterFlag);
}

} // namespace
