/*
 * Checks the functions that prepare a calibration measurement: trigger, shown channels, inputs,
 * clock, record length and time scale. They write into the shared CConfig object and its per-board
 * records, and the tests read the outcome back from there; the run context adds the task kind,
 * which decides averaging, record length and view. List fields hold positions in the tables of
 * CGlobal, not driver ids, so expected values are looked up by id first. Several tests also make a
 * refused call and check that the earlier settings survive it.
 */
#include "calibration/engine/AcquisitionSetup.h"
#include "board/Board.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "kvx/KvxError.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

TEST(AcquisitionSetup, FirstScaleNotBelow)
{
    const CArrayIdValue<double> table = {{0, 1e-6}, {1, 2e-6}, {2, 5e-6}};
    struct Case
    {
        // An exact table value picks its own entry and a value in between picks the next larger
        // one: 1.5e-6 lies between 1e-6 and 2e-6 and gives item 1. Past the last entry, as with
        // 5.1e-6, the answer is -1.
        double wanted;
        int item;
    } const cases[] = {{0.0, 0}, {1e-6, 0}, {1.5e-6, 1}, {5e-6, 2}, {5.1e-6, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(FirstScaleNotBelow(table, c.wanted), c.item) << c.wanted;
    }
    EXPECT_EQ(FirstScaleNotBelow({}, 1.0), -1);
}

TEST(AcquisitionSetup, HorizontalScaleFromTheTimeTable)
{
    CGlobal& global = CGlobal::Instance();
    // The scale is looked up in TimeDivTable, and this test has no fixture to fill it, so the
    // tables are built here first.
    global.BuildValueTables();
    CConfig& config = CConfig::Instance();
    // 16384 samples at 1 GS/s over ten divisions: 1.6384 us per division, so 2 us.
    SetHorizontalScale(16384 / (1e9 * 10));
    // Fatal on purpose: the item indexes TimeDivTable below, and -1 cast to size_t would run far
    // outside it.
    ASSERT_GE(config.HorzScaleListItem, 0);
    EXPECT_EQ(config.SecondsPerDivision, 2e-6);
    EXPECT_EQ(global.TimeDivTable[static_cast<std::size_t>(config.HorzScaleListItem)].m_value, 2e-6);

    // Twice the largest entry cannot fit, so the call must throw before it stores an item; the one
    // saved here has to remain selected.
    const int before = config.HorzScaleListItem;
    try {
        SetHorizontalScale(global.TimeDivTable.back().m_value * 2);
        ADD_FAILURE() << "beyond the table";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "No fitting horizontal scale detected.");
    }
    EXPECT_EQ(config.HorzScaleListItem, before);
}

// The set-ups on the real main window over two simulated boards of two channels.
namespace korvel::test {
namespace {

class SetupsOnTwoBoards : public CalTaskFixture
{
protected:
    SetupsOnTwoBoards() : CalTaskFixture(2) {}
    // Returns a reference, so a test can also plant values that a set-up must leave alone.
    CBoardConfig& Record(int board) { return config().Boards[board]; }
    // Trigger records store the list position of a source, so ids such as 2 or 3 must pass through
    // the table before they are compared.
    static int Source(std::int32_t id) { return ItemOfId(CGlobal::Instance().TriggerSourceTable, id); }
};

TEST_F(SetupsOnTwoBoards, TriggerFromOneBoardsExternalInputOrFromAChannelOfEach)
{
    ASSERT_EQ(System().GetBoardCount(), 2);
    // With a range of 3 the trigger comes from the external input, although channel 0 is passed
    // too. Board 0 gets source id 2, its external input, while board 1 gets id 3, disabled, so
    // that a single board listens to the connector.
    SetupTrigger(1, 0, 3, 12.5, 0);
    EXPECT_EQ(config().TrigModeListItem, 1);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const CBoardConfig& r = Record(b);
        EXPECT_EQ(r.TrigModeId, 1);
        EXPECT_EQ(r.TriggerEngine[0].SourceListItem, Source(b == 0 ? 2 : 3));
        EXPECT_EQ(r.TriggerEngine[0].SlopeListItem, ItemOfId(CGlobal::Instance().TriggerSlopeTable, 1));
        EXPECT_EQ(r.TriggerEngine[0].LevelPercent, 12.5);
        EXPECT_EQ(r.TriggerEngine[1].SourceListItem, Source(3));
        EXPECT_EQ(r.TrigOperationListItem, ItemOfId(CGlobal::Instance().TriggerEngineTable, 0));
        EXPECT_EQ(r.ExtTrigRange, 3);
        EXPECT_EQ(r.ExtTrigCouplingListItem, ItemOfId(CGlobal::Instance().ExtTriggerCouplingTable, 2));
        EXPECT_FALSE(r.EnableAuxIoTrigEnable);
        // Writing the record is only half of the job: each board's settings must also be marked as
        // waiting to be applied.
        EXPECT_EQ(System().GetBoard(b)->GetSettings().m_applyPending.load(), 1);
    }

    // From a channel: A, A, B, C, D, disabled; the external range the board's first of 1, 3, 0, 4, 2.
    int firstRange = -1;
    // Repeats the choice the set-up has to make when it is given -1 as the range. The first
    // supported entry wins, so the order of the list matters.
    for (const int r : {1, 3, 0, 4, 2})
        if (firstRange < 0 && System().GetMasterBoard()->IsExternalTriggerRangeSupported(r))
            firstRange = r;
    // The ids are not consecutive: A and B are 0 and 1, C and D are 4 and 5, because 2 and 3 mean
    // external and disabled. Channel -1 acts like channel 0, and 7, which these boards lack, gives
    // disabled.
    const std::pair<int, int> channels[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 4}, {3, 5}, {7, 3}};
    for (const auto& [channel, source] : channels) {
        SCOPED_TRACE(channel);
        SetupTrigger(0, 0, -1, 50.0, channel);
        EXPECT_EQ(config().TrigModeListItem, 0);
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(Record(b).TrigModeId, 0);
            EXPECT_EQ(Record(b).TriggerEngine[0].SourceListItem, Source(source));
            EXPECT_EQ(Record(b).ExtTrigRange, firstRange);
        }
    }
}

TEST_F(SetupsOnTwoBoards, ChannelTriggerByChannelBit)
{
    // Bits 0 and 1 map to ids 0 and 1; from bit 2 on the id is the bit's index plus 2, stepping
    // over external and disabled. So 0x10 is index 4 and gives 6, and 0x8000 is index 15 and gives
    // 17.
    const std::pair<std::uint32_t, std::int32_t> bits[] = {{1, 0},    {2, 1},    {4, 4},      {8, 5},
                                                           {0x10, 6}, {0x20, 7}, {0x8000, 17}};
    for (const auto& [bit, source] : bits)
        EXPECT_EQ(TriggerSourceOfChannelBit(bit), source) << bit;
    // Exactly one of the low sixteen bits must be set: no bit, two bits and bits 16 or 31 are all
    // refused.
    for (const std::uint32_t bad : {0u, 3u, 0x10000u, 0x80000000u})
        EXPECT_EQ(TriggerSourceOfChannelBit(bad), -1) << bad;

    // A marker value: unlike SetupTrigger with range -1, the channel trigger must not choose an
    // external range.
    Record(1).ExtTrigRange = 4;
    // The argument is a channel bit, not an index: 2 is the second channel, hence source id 1 on
    // both boards.
    SetupChannelTrigger(2, 30.0);
    EXPECT_EQ(config().TrigModeListItem, 1);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(Record(b).TrigModeId, 1);
        EXPECT_EQ(Record(b).TriggerEngine[0].SourceListItem, Source(1));
        EXPECT_EQ(Record(b).TriggerEngine[0].LevelPercent, 30.0);
    }
    EXPECT_EQ(Record(1).ExtTrigRange, 4); // not touched

    try {
        SetupChannelTrigger(0x10000, 30.0);
        ADD_FAILURE() << "no such channel";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "Channel is invalid.");
    }
    // The refused channel must throw before anything is written, so the source from the earlier
    // call is still there.
    EXPECT_EQ(Record(0).TriggerEngine[0].SourceListItem, Source(1));
}

TEST_F(SetupsOnTwoBoards, OnlyTheGivenChannelsShowWithAScaleForTheRange)
{
    ASSERT_EQ(config().ChannelCount, 4);
    CGlobal& g = CGlobal::Instance();
    // +/-4 V (range 12): 8 V over 8 divisions, 1 V per division; lines at +/-0.5 V.
    ShowChannels(*context, 0b0101, 12, 0.5);
    const int volts = FirstScaleNotBelow(g.VoltsDivTable, 1.0);
    // Runs well past the four channels so that other existing traces are checked as hidden too;
    // indexes without a trace give null and are passed over. The mask 0b0101 leaves traces 0 and
    // 2.
    for (int i = 0; i < 80; ++i) {
        SCOPED_TRACE(i);
        const CChannelConfig* r = config().GetTrace(i);
        if (!r)
            continue;
        const bool shown = i == 0 || i == 2;
        EXPECT_EQ(r->Disabled, !shown);
        EXPECT_EQ(r->ShowCursors, shown);
        if (!shown)
            continue;
        EXPECT_EQ(r->VoltsPerDivListItem, volts);
        EXPECT_EQ(r->VoltsPerDivision, 1.0);
        EXPECT_EQ(r->VerticalPosFraction, 0.5);
        // Cursor offsets are fractions of the full height: 0.5 V of 8 V is 0.0625, the lower line
        // first.
        EXPECT_DOUBLE_EQ(r->CursorOffsetsFraction[0], -0.0625);
        EXPECT_DOUBLE_EQ(r->CursorOffsetsFraction[1], 0.0625);
    }

    // The spectrum kinds show the spectrum scale; one channel by its index.
    context->currentKind = CAL_TASK_DYNAMIC_RESPONSE;
    // Here 3 is an index, whereas ShowChannels would read it as the mask of channels 0 and 1. The
    // limit of 0.5 draws no cursors in this view, and trace 0, shown a moment ago, is hidden
    // again.
    ShowChannel(*context, 3, 12, 0.5);
    const CChannelConfig* r = config().GetTrace(3);
    EXPECT_FALSE(r->Disabled);
    EXPECT_FALSE(r->ShowCursors);
    EXPECT_EQ(r->DbPerDivision, 20.0);
    EXPECT_EQ(r->SpectrumViewVerticalPosFraction, 0.0);
    EXPECT_TRUE(config().GetTrace(0)->Disabled);
    // With four channels the valid indexes are 0 to 3, so these are the nearest values outside on
    // either side.
    for (const int bad : {-1, 4})
        EXPECT_THROW(ShowChannel(*context, bad, 12, 0.0), std::runtime_error) << bad;
}

TEST_F(SetupsOnTwoBoards, InputsOfTheFirstBoardAndTheKindsAveraging)
{
    // An unusual count, so that finding 6 in RecordsToAverage proves it came from the dynamic
    // response setting. The fixture puts the old calibration settings back.
    CCalConfig::Instance().DynRecordsPerAverage = 6;
    context->currentKind = CAL_TASK_DYNAMIC_RESPONSE;
    // Marks the second board, which the input set-up must not touch.
    config().Boards[1].Channels[0].InputRangeId = 9;
    SetupInputs(*context, 12, 2, 2);
    for (int c = 0; c < 2; ++c) {
        const CChannelConfig& r = config().Boards[0].Channels[c];
        EXPECT_EQ(r.InputRangeId, 12);
        EXPECT_FALSE(r.SetRangeFromScale);
        EXPECT_EQ(r.CouplingListItem, ItemOfId(CGlobal::Instance().CouplingTable, 2));
        EXPECT_EQ(r.Impedance, 2);
        EXPECT_EQ(r.RecordsToAverage, 6);
    }
    EXPECT_EQ(config().Boards[1].Channels[0].InputRangeId, 9);
    // Impedance and coupling must be driver values.
    EXPECT_THROW(SetupInputs(*context, 10, 77, 2), kvx::kvx_error);
    EXPECT_THROW(SetupInputs(*context, 10, 2, 77), kvx::kvx_error);
    // Both refused calls asked for range 10; seeing 12 shows that the ids are checked before the
    // range is stored.
    EXPECT_EQ(config().Boards[0].Channels[0].InputRangeId, 12);
}

TEST_F(SetupsOnTwoBoards, RecordAndClockOfEveryBoard)
{
    context->currentKind = CAL_TASK_VERIFY_CALIBRATION;
    // 1e8 x 1e-5 is a little above 1000 in doubles: still 1000 samples.
    SetupAcquisition(*context, 11, 1e8, 1e-5);
    EXPECT_EQ(config().SamplesPerRecord, 1000u);
    EXPECT_EQ(config().RecordsPerCapture, 1);
    EXPECT_EQ(config().ClockSourceId, 11);
    EXPECT_FALSE(config().SetSampleRateFromScale);
    for (int b = 0; b < 2; ++b) {
        const CBoardConfig& r = config().Boards[b];
        EXPECT_EQ(r.SamplesPerRecord, 1000u);
        EXPECT_EQ(r.RecordSampleRateHz, 1e8);
        EXPECT_EQ(r.InternalClockMHz, 100.0);
        EXPECT_TRUE(r.UseIntClkPll);
        EXPECT_EQ(r.UseIntClockSource, 1);
    }
    // 1000 samples at 100 MS/s over ten divisions: 1 us per division.
    EXPECT_EQ(config().SecondsPerDivision, 1e-6);
    // The pre-trigger count is held in the context as well as derived from the configuration, and
    // the two must agree after a new record length.
    EXPECT_EQ(context->preTriggerSamples, config().GetPreTriggerSamples());

    // Another clock type or a negative rate changes nothing.
    SetupClock(*context, 7, 5e7);
    // Clock 1 is accepted further down, so it is the negative rate alone that has this call
    // ignored.
    SetupAcquisition(*context, 1, -1.0, 1e-3);
    EXPECT_EQ(config().ClockSourceId, 11);
    EXPECT_EQ(config().SamplesPerRecord, 1000u);
    EXPECT_EQ(config().Boards[1].RecordSampleRateHz, 1e8);

    // The kinds' own records.
    const std::pair<std::int32_t, std::uint32_t> kinds[] = {
        {CAL_TASK_INTERNAL_CLOCK, 4096}, {CAL_TASK_PLL_INT_CLOCK_DES, 4096}, {CAL_TASK_INPUT_OFFSET, 16384}};
    // Without a duration the record length follows from the task kind, and it must reach the
    // boards' records as well as the shared one.
    for (const auto& [kind, samples] : kinds) {
        context->currentKind = kind;
        SetupAcquisition(*context, 1, 1e8);
        EXPECT_EQ(config().SamplesPerRecord, samples) << kind;
        EXPECT_EQ(config().Boards[1].SamplesPerRecord, samples) << kind;
    }
}

TEST(SwitchRoutes, TheOutputIsTheChannelsIndexOnItsOwnBoard)
{
    CConfig& config = CConfig::Instance();
    // No fixture restores the shared configuration here, so the test saves the value and puts it
    // back itself.
    const std::int32_t saved = config.ChannelsPerBoard;
    config.ChannelsPerBoard = 4;
    const struct
    {
        int channel;
        int numbered, lettered;
    } cases[] = {{0, 1, 17}, {3, 4, 20}, {4, 1, 17}, {5, 2, 18}, {15, 4, 20}};
    // The index on the board is the channel modulo 4; numbered outputs add 1 and lettered ones add
    // 17. Channel 5 has index 1 and gives 2 or 18; channel 15 has index 3 and gives 4 or 20.
    for (const auto& c : cases) {
        EXPECT_EQ(SwitchOutputOf(c.channel, true), c.numbered) << c.channel;
        EXPECT_EQ(SwitchOutputOf(c.channel, false), c.lettered) << c.channel;
    }
    config.ChannelsPerBoard = saved;
}

} // namespace
} // namespace korvel::test
