/*
 * Checks how CBoardSettings turns the global CConfig and one board record into the numeric fields
 * of BOARD_SETTINGS. The fixture resets the configuration before each test; a test then edits the
 * configuration or the record, calls one of the Init methods and reads the resulting fields. The
 * fields do not follow an edit by themselves, so each change is followed by another Init call. The
 * last test runs InitParameters on a whole board and reads the snapshot it publishes.
 */
#include "board/BoardSettings.h"

#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestBoard.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>

using namespace korvel::test;

namespace {

// Settings derived from a fresh CConfig with one board record; each test changes what it needs.
class BoardSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The record holds list positions that the Init methods translate into ids through these
        // tables, so they must be built before any of those calls.
        CGlobal::Instance().BuildValueTables();
        CConfig::Instance() = CConfig();
        config().SampleRateHz = 1e9;
        // Set after the reset, so that the pointer refers to a record of the fresh configuration,
        // the same one that record() returns.
        settings.m_boardRecord = &record();
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override
    {
        // The master pointer is static and outlives the test, while the board set in ClockSources
        // is a local. Clearing it keeps the next test from reaching a destroyed board.
        CBoardSettings::SetMasterBoard(nullptr);
        log.reset();
    }

    static CConfig& config() { return CConfig::Instance(); }
    static CBoardConfig& record() { return CConfig::Instance().Boards[0]; }

    CBoardSettings settings;
    std::unique_ptr<LogCapture> log;
};

TEST_F(BoardSettingsTest, RecordLayoutIsThePluginContract)
{
    EXPECT_EQ(sizeof(BOARD_SETTINGS), 456u);
    EXPECT_EQ(offsetof(BOARD_SETTINGS, Flags), 148u);
    // The last field starts at 452 and ends at 456, the size of the record, so there is no padding
    // after it. A field that is added, removed or resized breaks these numbers and with them the
    // plugins.
    EXPECT_EQ(offsetof(BOARD_SETTINGS, ChPBandwidthID) + 4, 456u);
    // Plugins receive the record part of the derived object.
    const BOARD_SETTINGS* part = &settings;
    // Compares addresses, not values: a field declared again in the derived class would hide the
    // one that plugins read, and the two addresses would differ.
    EXPECT_EQ(static_cast<const void*>(&part->SampleClockHz),
              static_cast<const void*>(&settings.SampleClockHz));
}

TEST_F(BoardSettingsTest, TriggerLevelCodesAndTimeout)
{
    struct Case
    {
        double percent;
        std::uint32_t code;
    };
    // The codes fit 128 + percent * 127 / 100 with the fraction cut off: 50 gives 191.5 and so
    // 191, -50 gives 64.5 and so 64, and -100 ends at 1, not 0.
    for (const Case c : {Case{50, 191}, Case{-50, 64}, Case{0, 128}, Case{100, 255}, Case{-100, 1}}) {
        record().TriggerEngine[0].LevelPercent = c.percent;
        record().TriggerEngine[1].LevelPercent = c.percent;
        settings.InitTriggerParameters();
        EXPECT_EQ(settings.TrigEngine1Level, c.code) << c.percent;
        EXPECT_EQ(settings.TrigEngine2Level, c.code) << c.percent;
    }
    EXPECT_EQ(settings.TrigEngine1ID, 0u);
    EXPECT_EQ(settings.TrigEngine2ID, 1u);

    // Trigger mode 0 waits at least 10 ms, in units of 10 us.
    record().TrigModeId = 0;
    // InitTriggerParameters takes the record length from the settings, so it has to be there
    // before the call. 1000 samples at 1e9 Hz last 1 us, so the 10 ms minimum applies: 1000 ticks
    // of 10 us.
    settings.SamplesPerRecord = 1000;
    settings.InitTriggerParameters();
    EXPECT_EQ(settings.TrigTimeoutTicks, 1000u);
    config().SampleRateHz = 1e8;
    // 10000000 samples at 1e8 Hz last 100 ms, above the minimum, which makes 10000 ticks.
    settings.SamplesPerRecord = 10000000;
    settings.InitTriggerParameters();
    EXPECT_EQ(settings.TrigTimeoutTicks, 10000u);
    // The long record is still set, so the 0 comes from the mode alone.
    record().TrigModeId = 1;
    settings.InitTriggerParameters();
    EXPECT_EQ(settings.TrigTimeoutTicks, 0u);
    EXPECT_EQ(settings.m_triggerMode, 1);
}

TEST_F(BoardSettingsTest, TriggerSourcesSlopesAndAuxiliaryIo)
{
    record().TriggerEngine[0].SourceListItem = 2; // channel C: id 4
    record().TriggerEngine[1].SourceListItem = 99;
    record().TriggerEngine[0].SlopeListItem = 1; // falling: id 2
    record().ExtTrigCouplingListItem = 1;        // AC: id 1
    record().TrigOperationId = 4;
    record().AuxIoConfigureAsInput = true;
    record().AuxOutputPacerDivider = 5;
    record().AuxOutputDisablePacerReset = true;
    settings.InitTriggerParameters();
    EXPECT_EQ(settings.TrigEngine1SourceID, 4u);
    EXPECT_EQ(settings.TrigEngine2SourceID, 3u); // outside the table: no source
    EXPECT_EQ(settings.TrigEngine1SlopeID, 2u);
    EXPECT_EQ(settings.ExtTrigCouplingID, 1u);
    EXPECT_EQ(settings.TrigOperationID, 4u);
    EXPECT_EQ(settings.AuxIoInput, 1u);
    // The divider 5 sits in the low bits, and disabling the pacer reset sets bit 31.
    EXPECT_EQ(settings.AuxOutputParameter, 0x80000005u);

    // Coprocessor passthrough: no sources, no operation, no auxiliary input.
    config().AutoDmaMode = 2;
    // The record still selects a source, an operation and the auxiliary input; the mode overrides
    // all three without changing the record.
    settings.InitTriggerParameters();
    EXPECT_EQ(settings.TrigEngine1SourceID, 3u);
    EXPECT_EQ(settings.TrigOperationID, 0u);
    EXPECT_EQ(settings.AuxIoInput, 0u);
    EXPECT_EQ(settings.m_triggerMode, 0);

    // Slopes have the two rows 0 and 1. A slope outside the table throws, while a source outside
    // it, such as 99 above, falls back to no source.
    record().TriggerEngine[1].SlopeListItem = 2;
    EXPECT_THROW(settings.InitTriggerParameters(), std::invalid_argument);
}

TEST_F(BoardSettingsTest, AutoDmaFlagsByMode)
{
    config().TransferMethod = 2;
    config().ChannelsPerBoard = 2;
    record().Channels[0].Disabled = false;
    record().Channels[1].Disabled = true;
    config().RecordsPerTransfer = 4;
    config().TransfersPerAcquisition = 3;

    struct Case
    {
        int mode;
        bool fifo;
        bool interleave;
        bool secondChannel;
        std::uint32_t flags;
    };
    // Comparing rows shows the bits: FIFO streaming adds 0x800 (0x2201 to 0x2A01) and a second
    // enabled channel adds 0x1000 (0x2201 to 0x3201). With interleave on, 0x1000 still appears
    // only when both channels are enabled.
    const Case cases[] = {
        {2, false, false, false, 0x2201}, {2, true, false, false, 0x2A01}, {2, false, false, true, 0x3201},
        {0, false, true, false, 0x0001},  {0, false, true, true, 0x1001},  {1, false, false, false, 0x0201},
    };
    for (const Case& c : cases) {
        config().AutoDmaMode = c.mode;
        config().EnableFifoStreaming = c.fifo;
        config().EnableSampleInterleave = c.interleave;
        record().Channels[1].Disabled = !c.secondChannel;
        settings.InitClockParameters();
        EXPECT_EQ(settings.AutoDmaFlags, c.flags) << c.mode << c.fifo << c.interleave << c.secondChannel;
        EXPECT_EQ(settings.EnabledChannelCount, c.secondChannel ? 2u : 1u);
    }
    config().AutoDmaMode = 2;
    settings.InitClockParameters();
    // Mode 2 uses the largest signed 32-bit value instead of the configured count of 4 * 3
    // records.
    EXPECT_EQ(settings.RecordsPerAcquisition, 0x7FFFFFFFu);
    config().AutoDmaMode = 0;
    config().EnableAutoDmaHeaders = true;
    settings.InitClockParameters();
    // Headers add 0x8 to the 0x1 of plain mode 0, and the record total is back to 4 records * 3
    // transfers = 12.
    EXPECT_EQ(settings.AutoDmaFlags, 0x9u);
    EXPECT_EQ(settings.RecordsPerAcquisition, 12u);
    EXPECT_EQ(settings.RecordsPerCapture, 4u);
    EXPECT_EQ(settings.TransfersPerAcquisition, 3u);

    // Continuous mode overrides the settings above: the header bit disappears although headers
    // stay enabled, the record length comes from the samples per transfer, and a capture is one
    // record instead of 4.
    config().EnableContinuousAutoDma = true;
    config().AutoDmaSamplesPerTransfer = 65536;
    config().AutoDmaWaitTrigger = true;
    settings.InitClockParameters();
    EXPECT_EQ(settings.AutoDmaFlags, 0x401u);
    EXPECT_EQ(settings.SamplesPerRecord, 65536u);
    EXPECT_EQ(settings.RecordsPerCapture, 1u);
}

TEST_F(BoardSettingsTest, InvalidAutoDmaModeKeepsPreTriggerAndEcc)
{
    config().TransferMethod = 2;
    // 123 and 0 differ from what the configuration would give, so they show whether the failed
    // call wrote to these fields.
    settings.PreTriggerSamples = 123;
    settings.DisableEcc = 0;
    config().DisableECC = true;
    config().AutoDmaMode = 3;
    settings.InitClockParameters();
    // The message names InitAcquireParameters, which InitClockParameters therefore reaches. It
    // gives up before the two fields below are written, and the valid mode afterwards fills both.
    EXPECT_TRUE(log->Has("CBoardSettings::InitAcquireParameters() invalid auto DMA mode"));
    EXPECT_EQ(settings.PreTriggerSamples, 123u);
    EXPECT_EQ(settings.DisableEcc, 0u);
    config().AutoDmaMode = 0;
    settings.InitClockParameters();
    EXPECT_EQ(settings.DisableEcc, 1u);
    EXPECT_EQ(settings.PreTriggerSamples, static_cast<std::uint32_t>(config().GetPreTriggerSamples()));
}

TEST_F(BoardSettingsTest, ClockSources)
{
    record().UseIntClockSource = 1;
    record().UseIntClkPll = true;
    record().IntPllFreq_mhz = 250;
    settings.InitClockParameters();
    EXPECT_EQ(settings.ClockSourceID, 8u);
    EXPECT_DOUBLE_EQ(settings.SampleClockHz, 250e6);
    EXPECT_EQ(settings.HasSampleClock, 1);

    record().UseIntClockSource = 0;
    record().ExtClockTypeId = 7;
    record().ExternalClockMHz = 10;
    record().ExternalClockDecimation = 4;
    settings.InitClockParameters();
    EXPECT_EQ(settings.ClockSourceID, 7u);
    EXPECT_DOUBLE_EQ(settings.SampleClockHz, 10e6);
    EXPECT_EQ(settings.HasSampleClock, 1);
    EXPECT_EQ(settings.Decimation, 4u);

    // The fast external clock gives a rate only with a capable master and a recent driver.
    record().ExtClockTypeId = 2;
    // No master board is set yet, so the external rate cannot be confirmed and the flag drops to
    // 0.
    settings.InitClockParameters();
    EXPECT_EQ(settings.HasSampleClock, 0);
    TestBoard master({.boardType = 29});
    CBoardSettings::SetMasterBoard(&master);
    master.driverVersion = VersionTriple(7, 10, 9);
    settings.InitClockParameters();
    EXPECT_EQ(settings.HasSampleClock, 0);
    // 7.10.9 is too old and 7.11.0 is enough; the board type stays the same, so the driver version
    // alone decides here.
    master.driverVersion = VersionTriple(7, 11, 0);
    settings.InitClockParameters();
    EXPECT_EQ(settings.HasSampleClock, 1);

    struct Case
    {
        std::int32_t fullScale;
        std::int32_t percent;
        std::uint32_t level;
    };
    // The level is full scale * percent / 100 with the fraction cut off: 255 * 50 / 100 gives 127,
    // 65535 * 50 / 100 gives 32767. Percentages outside the range, 120 as well as -10, give full
    // scale.
    for (const Case c :
         {Case{255, 120, 255}, Case{255, 50, 127}, Case{65535, 50, 32767}, Case{255, -10, 255}}) {
        settings.m_fullScaleCode = c.fullScale;
        record().ExternalClockReferenceLevel_percent = c.percent;
        settings.InitClockParameters();
        EXPECT_EQ(settings.ExtClockLevel, c.level) << c.fullScale << " " << c.percent;
    }
}

TEST_F(BoardSettingsTest, ChannelFieldsKeepTheirOffsets)
{
    config().ChannelsPerBoard = 16;
    for (int i = 0; i < 16; ++i) {
        CChannelConfig& c = record().Channels[i];
        // Disables channels 0, 3, 6, 9, 12 and 15. One bit per channel gives 0x1 + 0x8 + 0x40 +
        // 0x200 + 0x1000 + 0x8000 = 0x9249.
        c.Disabled = i % 3 == 0;
        // Each of these fields differs on a single channel, so a value stored under the wrong
        // channel letter is noticed.
        c.InputRangeId = i == 0 ? 7 : 12;
        c.CouplingListItem = i == 1 ? 1 : 0;
        c.Impedance = i == 4 ? 0 : 1;
        c.BandwidthListItem = i == 5 ? 1 : 0;
    }
    settings.InitChannelParameters();
    EXPECT_EQ(settings.DisabledChannelMask, 0x9249u);
    EXPECT_EQ(settings.ChAInputRangeID, 7u);
    EXPECT_EQ(settings.ChBInputCouplingID, 1u); // the AC row
    EXPECT_EQ(settings.ChBInputImpedenceID, 1u);
    EXPECT_EQ(settings.ChCInputCouplingID, 2u);
    EXPECT_EQ(settings.ChEInputImpedenceID, 2u); // 0 counts as 50 ohm
    EXPECT_EQ(settings.ChFBandwidthID, 1u);
    EXPECT_EQ(settings.ChPInputRangeID, 12u);

    // Channel 3 is disabled, since 3 % 3 is 0, yet its coupling is still looked up, and an item
    // without a row throws.
    record().Channels[3].CouplingListItem = 7;
    EXPECT_THROW(settings.InitChannelParameters(), std::invalid_argument);
}

TEST_F(BoardSettingsTest, InitParametersAppliesAndPublishes)
{
    TestBoard board({.channels = 2});
    // These are the board's own settings, not the fixture's; the two fields set next are leftovers
    // that InitParameters has to clear.
    CBoardSettings& s = board.GetSettings();
    s.OverrideSamplesPerRecord = 5;
    s.m_pixfoldActive = 1;
    config().DebugFlags = 0x800;
    config().GetTrace(1)->ProbeAttenuation = 10.0;
    s.InitParameters();
    EXPECT_EQ(s.m_applyPending.load(), 1);
    EXPECT_EQ(s.m_pixfoldActive, 0);
    EXPECT_EQ(s.OverrideSamplesPerRecord, 0u);
    const CBoardSettings::Snapshot snapshot = s.GetSnapshot();
    EXPECT_EQ(snapshot.DebugFlags, 0x800u);
    EXPECT_DOUBLE_EQ(snapshot.Channels[1].ProbeAttenuation, 10.0);
    // The filter request moved from the settings to the board's copy.
    EXPECT_TRUE(snapshot.Channels[0].FilterFlag);
    // Moving the request clears it in the configuration, so the board's copy is the one place that
    // still holds it.
    EXPECT_EQ(config().GetTrace(0)->FilterFlag, 0);

    // Copies (the hardware board's applied settings) carry every value.
    CBoardSettings copy(s);
    EXPECT_EQ(copy.SamplesPerRecord, s.SamplesPerRecord);
    // The pointer is copied, not the record, so both objects refer to the same board record and
    // see later edits to it.
    EXPECT_EQ(copy.m_boardRecord, s.m_boardRecord);
    EXPECT_EQ(copy.GetSnapshot().DebugFlags, 0x800u);
}

} // namespace
