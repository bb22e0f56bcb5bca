/*
 * Checks CConfig, the full set of acquisition and display settings: its constructed values, what
 * SetDefaults and ResetForBoardSystem overwrite or keep, and the values computed from it. The
 * tests use one numbering throughout: input channels from 0, math channels from 64, reference
 * channels from 72 and trigger engines from 80, looked up through GetTrace and GetTriggerEngine.
 * Several results also depend on CGlobal, which supplies the master board, the plot rectangle and
 * the user data folder, so tests fill those in before the call that reads them.
 */
#include "core/Config.h"

#include "core/Global.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// CGlobal is process-wide: each test starts without a master board or plot.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // The fixture's cfg is built before SetUp runs, so it is the clearing in the previous TearDown
    // that gives the constructor a clean CGlobal. Both calls are needed.
    static void Clear()
    {
        CGlobal::Instance().m_masterBoard.reset();
        CGlobal::Instance().m_plotRect = {};
        CGlobal::Instance().m_userDataRoot.clear();
    }
    // The object is large; keep it off the test's stack.
    std::unique_ptr<CConfig> cfg = std::make_unique<CConfig>();
};

TEST_F(ConfigTest, ConstructedObjectHoldsOneBoardOfTwoChannels)
{
    EXPECT_EQ(cfg->SystemId, 1);
    EXPECT_EQ(cfg->BoardCount, 1);
    EXPECT_EQ(cfg->ChannelsPerBoard, 2);
    EXPECT_EQ(cfg->ChannelCount, 2);
    EXPECT_EQ(cfg->DebugFlags, 0u);
    EXPECT_EQ(cfg->TransferMethod, 0);
    EXPECT_EQ(cfg->PreTrigPercent, 50.0);
    EXPECT_FALSE(cfg->UseSimulator);
    EXPECT_TRUE(cfg->ShowDemoDlg);
    EXPECT_EQ(cfg->SimBoardType, 9);
    EXPECT_EQ(cfg->SimBoardCount, 3);
    EXPECT_EQ(cfg->ResetSystemId, -1);
    EXPECT_EQ(cfg->TrigColor, cfg->ScopeCursorColor);
    // One division either side of the trigger point.
    EXPECT_DOUBLE_EQ(cfg->CursorOffsetsPercent[0], 50.0 - 0.762939453125);
    EXPECT_DOUBLE_EQ(cfg->CursorOffsetsPercent[1], 50.0 + 0.762939453125);
    // 8192 samples in 5 microseconds, or 1.6384 GHz.
    EXPECT_DOUBLE_EQ(cfg->Boards[0].RecordSampleRateHz, 8192 / 5e-6);
    EXPECT_EQ(cfg->Boards[0].Channels[0].Color, 0xFF80FFu);
    EXPECT_EQ(cfg->Boards[0].Channels[1].Color, 0x00FF00u);
    EXPECT_FALSE(cfg->Boards[0].Channels[1].Disabled);
    EXPECT_EQ(cfg->Boards[0].TriggerEngine[1].SourceListItem, 1);

    // Eight math channels take 64 to 71 and eight reference channels 72 to 79, directly after the
    // 64 input numbers. A math channel belongs to no board, hence BoardIndex -1.
    for (int i = 0; i < CConfig::kMaxMathChannels; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cfg->MathChannels[i].Label, "1 + 2");
        EXPECT_TRUE(cfg->MathChannels[i].Disabled);
        EXPECT_EQ(cfg->MathChannels[i].GlobalIndex, 64 + i);
        EXPECT_EQ(cfg->MathChannels[i].BoardIndex, -1);
        EXPECT_EQ(cfg->MathChannels[i].Color, 0x008CFFu);
        EXPECT_TRUE(cfg->ReferenceChannels[i].Disabled);
        EXPECT_EQ(cfg->ReferenceChannels[i].GlobalIndex, 72 + i);
        EXPECT_EQ(cfg->ReferenceChannels[i].Color, 0x8CB4D2u);
        EXPECT_EQ(cfg->ReferenceChannels[i].FileInputRangeId, 10);
    }
    for (const CWindowPos& pos : cfg->WindowPositions) {
        EXPECT_EQ(pos.x, -1);
        EXPECT_EQ(pos.y, -1);
        ASSERT_NE(pos.name, nullptr);
    }
    EXPECT_STREQ(cfg->WindowPositions[0].name, "MainWnd");
    EXPECT_STREQ(cfg->WindowPositions[33].name, "TemperatureStatusDlg");
}

TEST_F(ConfigTest, SetDefaultsPlacesChannelsByGlobalIndex)
{
    // The arguments are system id, board count, channels per board and debug flags.
    cfg->SetDefaults(1, 2, 4, 0);
    EXPECT_EQ(cfg->ChannelCount, 8);
    const CChannelConfig& ch = cfg->Boards[1].Channels[3];
    EXPECT_EQ(ch.BoardIndex, 1);
    EXPECT_EQ(ch.ChannelIndex, 3);
    // Board 1 of four-channel boards, channel 3: 1 * 4 + 3 = 7.
    EXPECT_EQ(ch.GlobalIndex, 7);
    EXPECT_EQ(ch.Color, 0xFF7F7Fu);
    EXPECT_EQ(ch.SimFunction, 1);
    EXPECT_EQ(ch.SimFrequencyHz, 1e6);
    EXPECT_FALSE(ch.SimEnableModulation);
    EXPECT_EQ(cfg->Boards[1].Channels[0].SimFunction, 0);
    EXPECT_TRUE(cfg->Boards[1].Channels[0].SimEnableModulation);
    EXPECT_EQ(cfg->Boards[1].Channels[1].SimFrequencyHz, 670000.0);
    EXPECT_DOUBLE_EQ(cfg->Boards[1].Channels[1].SimPeriodSeconds, 1 / 670000.0);
    // RecordBoardId counts from 1, unlike BoardIndex.
    EXPECT_EQ(cfg->Boards[1].RecordBoardId, 2);
    EXPECT_EQ(cfg->Boards[1].TriggerEngine[0].BoardIndex, 1);

    // Math and reference records follow the input channels whatever the board count.
    for (int boards : {1, 2, 16}) {
        cfg->SetDefaults(1, boards, 4, 0);
        EXPECT_EQ(cfg->MathChannels[0].GlobalIndex, 64);
        EXPECT_EQ(cfg->ReferenceChannels[0].GlobalIndex, 72);
    }
}

TEST_F(ConfigTest, SetDefaultsKeepsWhatOnlyTheConstructorSets)
{
    // Values that differ from the constructed ones, so that a reset would show. AuxInputMode of
    // board 0 and ShowTooltips are the counterexamples: SetDefaults does put those back.
    cfg->SimBoardType = 30;
    cfg->ShowDemoDlg = false;
    cfg->FFTCursorColor = 0x123456;
    cfg->LastCalibrationFlag = 3;
    cfg->AutoDmaFolder = "/data/dma";
    cfg->Boards[0].GoodClockDuration_ns = 1280;
    cfg->Boards[0].EnableOCTIgnoreBadClock = 1;
    cfg->Boards[0].AuxInputMode = 7;
    cfg->Boards[2].AuxInputMode = 9;           // beyond BoardCount
    cfg->Boards[0].Channels[5].Label = "kept"; // beyond ChannelsPerBoard
    cfg->ShowTooltips = false;

    // With two boards of two channels, Boards[2] and Channels[5] lie outside the system and must
    // not be touched.
    cfg->SetDefaults(4, 2, 2, 0x800);
    EXPECT_EQ(cfg->SimBoardType, 30);
    EXPECT_FALSE(cfg->ShowDemoDlg);
    EXPECT_EQ(cfg->FFTCursorColor, 0x123456u);
    EXPECT_EQ(cfg->LastCalibrationFlag, 3);
    EXPECT_EQ(cfg->AutoDmaFolder, "/data/dma");
    EXPECT_EQ(cfg->Boards[0].GoodClockDuration_ns, 1280u);
    EXPECT_EQ(cfg->Boards[0].EnableOCTIgnoreBadClock, 1);
    EXPECT_EQ(cfg->Boards[0].AuxInputMode, 1);
    EXPECT_EQ(cfg->Boards[2].AuxInputMode, 9);
    EXPECT_EQ(cfg->Boards[0].Channels[5].Label, "kept");
    EXPECT_TRUE(cfg->ShowTooltips);
    EXPECT_EQ(cfg->SystemId, 4);
    EXPECT_EQ(cfg->DebugFlags, 0x800u);
}

TEST_F(ConfigTest, MasterBoardShapesTheDefaults)
{
    CMasterBoardInfo master;
    master.boardType = 9;
    master.streamingCapable = true;
    master.generation2 = true;
    master.hasOnBoardMemory = false;
    CGlobal::Instance().m_masterBoard = master;
    // A streaming board without memory of its own starts with transfer method 2 and no pre-trigger
    // part.
    cfg->SetDefaults(1, 1, 2, 0);
    EXPECT_EQ(cfg->TransferMethod, 2);
    EXPECT_EQ(cfg->PreTrigPercent, 0.0);
    EXPECT_TRUE(cfg->EnableFifoStreaming);

    master.boardType = 22; // KV122 never streams by default
    master.generation2 = false;
    master.hasOnBoardMemory = true;
    CGlobal::Instance().m_masterBoard = master;
    cfg->SetDefaults(1, 1, 2, 0);
    EXPECT_EQ(cfg->TransferMethod, 0);
    EXPECT_EQ(cfg->PreTrigPercent, 50.0);
    EXPECT_FALSE(cfg->EnableFifoStreaming);
}

TEST_F(ConfigTest, PreTriggerLimits)
{
    // Without a streaming limit.
    cfg->SamplesPerRecord = 1000;
    cfg->PreTrigPercent = 50.0;
    // No master board means no limit, expressed as INT32_MAX.
    EXPECT_EQ(cfg->GetMaxPreTriggerSamples(), INT32_MAX);
    EXPECT_EQ(cfg->GetPreTriggerSamples(), 448); // 500 cut down to a multiple of 64

    CMasterBoardInfo master;
    master.boardIndex = 0;
    master.channelCount = 4;
    master.maxNptPretriggerSamples = 4080;
    CGlobal::Instance().m_masterBoard = master;
    cfg->SetDefaults(1, 1, 4, 0);
    // The limit is shared by the enabled channels: with three of four left, 4080 / 3 = 1360
    // samples.
    cfg->Boards[0].Channels[3].Disabled = true;
    cfg->TransferMethod = 2;
    cfg->AutoDmaMode = 1;
    cfg->SamplesPerRecord = 8192;
    EXPECT_EQ(cfg->GetMaxPreTriggerSamples(), 1360);
    // 1360 of 8192 samples is 16.6015625 percent. GetPreTriggerPercent then returns this limit
    // instead of the larger percentage that was asked for.
    EXPECT_DOUBLE_EQ(cfg->GetMaxPreTriggerPercent(), 16.6015625);
    EXPECT_DOUBLE_EQ(cfg->GetPreTriggerPercent(), 16.6015625);
    // In this mode no samples before the trigger are allowed at all.
    cfg->AutoDmaMode = 2;
    EXPECT_EQ(cfg->GetMaxPreTriggerSamples(), 0);
    // An empty record must give 0 rather than a division by its length.
    cfg->SamplesPerRecord = 0;
    EXPECT_EQ(cfg->GetMaxPreTriggerPercent(), 0.0);
    EXPECT_EQ(cfg->GetPreTriggerSamples(), 0);
}

TEST_F(ConfigTest, ResetSpreadsChannelsOverThePlot)
{
    // The plot is 420 - 20 = 400 high. Four channels get 100 each and sit in the middle of their
    // share, at 50, 150, 250 and 350 from the top of the plot; 50 / 400 gives the fraction 0.125.
    CGlobal::Instance().m_plotRect = {0, 20, 600, 420};
    CGlobal::Instance().m_userDataRoot = "/home/u/Documents/KorvelTech/";
    // The debug flags have to survive the reset, while the math channel enabled here must come out
    // disabled again.
    cfg->DebugFlags = 2;
    cfg->MathChannels[4].Disabled = false;
    cfg->RunAcquisitionOnStartup = true;
    cfg->ResetForBoardSystem(2, 2, 2, true);
    EXPECT_EQ(cfg->DebugFlags, 2u);
    // A start asked to run (-autorun) still runs on the system the settings did not describe.
    EXPECT_TRUE(cfg->RunAcquisitionOnStartup);
    EXPECT_TRUE(cfg->UseSimulator);
    EXPECT_EQ(cfg->SystemId, 2);
    EXPECT_EQ(cfg->ChannelCount, 4);
    const int positions[] = {50, 150, 250, 350};
    const double fractions[] = {0.125, 0.375, 0.625, 0.875};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CChannelConfig* ch = cfg->GetTrace(i);
        // Two channels per board: trace 3 is board 1, channel 1. The assertion stops the test here
        // because ch is dereferenced below.
        ASSERT_EQ(ch, &cfg->Boards[i / 2].Channels[i % 2]);
        EXPECT_FALSE(ch->Disabled);
        EXPECT_EQ(ch->VerticalPos, positions[i]);
        EXPECT_EQ(ch->MeterViewVerticalPos, positions[i]);
        EXPECT_DOUBLE_EQ(ch->VerticalPosFraction, fractions[i]);
        EXPECT_DOUBLE_EQ(ch->SpectrumViewVerticalPosFraction, fractions[i]);
    }
    // All 32 board records have traces, not just the two boards present; those beyond the system
    // stay reachable but disabled.
    for (int i = 4; i < 64; ++i)
        EXPECT_TRUE(cfg->GetTrace(i)->Disabled) << i;
    EXPECT_TRUE(cfg->MathChannels[4].Disabled);
    EXPECT_EQ(cfg->StreamFolder, "/home/u/Documents/KorvelTech/");
    EXPECT_EQ(cfg->CpfDataDir, "/home/u/Documents/KorvelTech/");
    EXPECT_TRUE(cfg->FgpaEnableDma);

    // Before the canvas has a plot the channels are still spread, without a division by 0.
    CGlobal::Instance().m_plotRect = {};
    // The fractions depend on the channel count alone: (0 + 0.5) / 4 = 0.125 and (3 + 0.5) / 4 =
    // 0.875.
    cfg->ResetForBoardSystem(1, 1, 4, false);
    EXPECT_DOUBLE_EQ(cfg->GetTrace(0)->VerticalPosFraction, 0.125);
    EXPECT_DOUBLE_EQ(cfg->GetTrace(3)->VerticalPosFraction, 0.875);

    // One channel per board: the 32 boards fill traces 0..31 only.
    cfg->ResetForBoardSystem(1, 1, 1, true);
    EXPECT_FALSE(cfg->GetTrace(0)->Disabled);
    EXPECT_TRUE(cfg->GetTrace(31)->Disabled);
    EXPECT_EQ(cfg->GetTrace(32), nullptr);
}

TEST_F(ConfigTest, TraceTableFollowsChannelsPerBoardAndCopies)
{
    // With four channels per board, the 64 input traces cover 16 boards: trace 5 is 1 * 4 + 1 and
    // trace 63 is 15 * 4 + 3.
    cfg->ResetForBoardSystem(1, 4, 4, false);
    EXPECT_EQ(cfg->GetTrace(5), &cfg->Boards[1].Channels[1]);
    EXPECT_EQ(cfg->GetTrace(63), &cfg->Boards[15].Channels[3]);
    EXPECT_EQ(cfg->GetTrace(64), &cfg->MathChannels[0]);
    EXPECT_EQ(cfg->GetTrace(79), &cfg->ReferenceChannels[7]);
    EXPECT_EQ(cfg->GetTrace(80), nullptr);
    EXPECT_EQ(cfg->GetTrace(-1), nullptr);
    // Engines are numbered from 80, two per board whatever the channel count: 85 - 80 = 5 is board
    // 2, engine 1, and 143 is the last engine of board 31.
    EXPECT_EQ(cfg->GetTriggerEngine(80), &cfg->Boards[0].TriggerEngine[0]);
    EXPECT_EQ(cfg->GetTriggerEngine(85), &cfg->Boards[2].TriggerEngine[1]);
    EXPECT_EQ(cfg->GetTriggerEngine(143), &cfg->Boards[31].TriggerEngine[1]);
    EXPECT_EQ(cfg->GetTriggerEngine(144), nullptr);
    EXPECT_EQ(cfg->GetTriggerEngine(79), nullptr);

    // A snapshot refers to its own records.
    auto copy = std::make_unique<CConfig>(*cfg);
    // The lookup must lead into the copy itself. Addresses taken over from cfg would read and
    // change the original, and dangle once it is gone.
    EXPECT_EQ(copy->GetTrace(5), &copy->Boards[1].Channels[1]);
    EXPECT_EQ(copy->GetTriggerEngine(85), &copy->Boards[2].TriggerEngine[1]);
}

TEST_F(ConfigTest, MathChannelLabels)
{
    struct Case
    {
        int op, t1, t2;
        const char* label;
    };
    // Term ids count from 0 but labels from 1, so terms 2 and 0 read "3 - 1". Operations 3 to 6
    // name the first term only, and an unknown operation gives an empty label.
    const Case cases[] = {
        {0, 0, 1, "1 + 2"},   {1, 2, 0, "3 - 1"},  {2, 3, 4, "4 * 5"},
        {3, 1, 0, "FFT 2"},   {4, 0, 0, "HIST 1"}, {5, 2, 0, "3 LSB 0"},
        {6, 0, 0, "1 LSB 1"}, {7, 0, 1, ""},       {-1, 0, 1, ""},
    };
    for (const Case& c : cases) {
        cfg->MathChannels[3].OperationId = c.op;
        cfg->MathChannels[3].Term1Id = c.t1;
        cfg->MathChannels[3].Term2Id = c.t2;
        EXPECT_EQ(cfg->GetMathChannelLabel(3), c.label) << c.op;
    }
    // One past the last math channel: an empty label, not a read beyond the array.
    EXPECT_EQ(cfg->GetMathChannelLabel(8), "");
}

TEST_F(ConfigTest, CountsOutsideTheRecordsAreBroughtIn)
{
    // Too many boards are cut to 32, and 0 channels are raised to 1. The counts index fixed
    // arrays, so a value outside them would run past the records.
    cfg->SetDefaults(1, 40, 0, 0);
    EXPECT_EQ(cfg->BoardCount, 32);
    EXPECT_EQ(cfg->ChannelsPerBoard, 1);
    cfg->SetDefaults(1, 1, 64, 0);
    EXPECT_EQ(cfg->ChannelsPerBoard, 16);
    EXPECT_EQ(cfg->ChannelCount, 16);
}

} // namespace
