/*
 * Checks ValidateForBoard, which brings settings into line with what the boards of a system can
 * do. SettingsBoard stands in for a board and answers from plain fields; a test changes fields and
 * settings, calls Validate and reads back what was replaced. Validate wraps one or more such
 * boards in a CMasterBoardInfo, the first being the master. Validation also rebuilds the option
 * tables in the process-wide CGlobal, so the fixture builds them afresh before each test.
 * Unsupported settings are normally replaced without an error; a board with no usable impedance
 * throws.
 */
#include "core/Config.h"

#include "core/Global.h"
#include "core/ISettingsBoard.h"
#include "core/MasterBoardInfo.h"
#include "core/Tchar_exception.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

// A board that answers from fields: by default a streaming-capable board with plenty of memory
// that supports everything asked of it.
class SettingsBoard : public ISettingsBoard
{
public:
    std::uint32_t type = 29;
    int channels = 2;
    bool generation2 = false, streamingCapable = true, streaming = true, triggeredStreaming = true;
    bool interleave = true, coprocessor = true, footers = true, headers = true, internalClock = true;
    bool pllClock = false, extendedAux = true, ecc = true, acCoupling = true, octIgnore = true;
    bool pxi = false;
    std::set<std::uint32_t> modes = {0, 0x200};
    std::set<int> packModes = {0, 1, 2};
    // extClock7 answers GetExtClockRange, while extClockAny answers GetExtClockRangeByType for any
    // type passed in.
    std::optional<ClockRange> extClock7 = ClockRange{10.0, 2000.0, true};
    std::optional<ClockRange> extClockAny = ClockRange{10.0, 2000.0, false};
    double maxRateMHz = 4000.0;
    // 2^31 samples. The ull suffix is needed because the value does not fit a signed 32-bit int.
    std::uint64_t onBoard = 1ull << 31;
    std::uint64_t maxSamples = 1ull << 31;
    std::set<int> impedances = {1, 2};
    std::set<int> ranges; // empty: every range
    std::set<int> extTriggerRanges = {0, 1, 2, 3, 4};
    std::uint32_t firMask = 0;

    std::uint32_t BoardType() const override { return type; }
    kvx::board_option_set_t BoardOptions() const override { return {}; }
    kvu::version_pair_t BoardRevision() const override { return {1, 0}; }
    int ChannelCount() const override { return channels; }
    bool IsGeneration2() const override { return generation2; }
    bool IsStreamingCapable() const override { return streamingCapable; }
    bool SupportsStreaming() const override { return streaming; }
    bool SupportsTriggeredStreaming() const override { return triggeredStreaming; }
    bool SupportsSampleInterleave() const override { return interleave; }
    bool IsAcquisitionModeSupported(std::uint32_t mode) const override { return modes.count(mode) != 0; }
    bool HasCoprocessor() const override { return coprocessor; }
    bool SupportsRecordFooters() const override { return footers; }
    bool SupportsRecordHeaders() const override { return headers; }
    bool HasInternalClock() const override { return internalClock; }
    bool HasPllInternalClock() const override { return pllClock; }
    bool HasExtendedAuxOutput() const override { return extendedAux; }
    bool HasECC() const override { return ecc; }
    bool SupportsAcCoupling() const override { return acCoupling; }
    bool SupportsOctIgnoreBadClock() const override { return octIgnore; }
    bool SupportsDataPacking(int mode) const override { return packModes.count(mode) != 0; }
    bool IsPxiExpress() const override { return pxi; }
    std::optional<ClockRange> GetExtClockRange() const override { return extClock7; }
    std::optional<ClockRange> GetExtClockRangeByType(int) const override { return extClockAny; }
    double GetMaxSampleRateMHz() const override { return maxRateMHz; }
    bool IsPllSampleRateSupported(int) const override { return true; }
    bool IsSampleRateIdSupported(int, int) const override { return true; }
    std::uint64_t GetOnBoardSamplesPerChannel() const override { return onBoard; }
    // The channels in use share the memory, so n channels get 1/n of it each. Zero channels answer
    // 0 instead of dividing by 0.
    std::uint64_t GetCaptureSamplesPerChannel(int n) const override { return n > 0 ? onBoard / n : 0; }
    std::uint64_t GetMaxSamplesPerChannel() const override { return maxSamples; }
    std::uint32_t GetMaxNptPretriggerSamples() const override { return 4080; }
    bool IsImpedanceSupported(int id) const override { return impedances.count(id) != 0; }
    bool IsInputRangeIdSupported(int range, int impedance) const override
    {
        // A range counts only together with an impedance the board has, so emptying impedances
        // also takes away each range.
        return impedances.count(impedance) != 0 && (ranges.empty() || ranges.count(range) != 0);
    }
    bool IsExternalTriggerRangeSupported(int id) const override { return extTriggerRanges.count(id) != 0; }
    std::uint32_t GetOnBoardFirChannelMask() const override { return firMask; }
};

class ConfigValidate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Validation looks settings up in these tables and replaces some of them to suit the board
        // type. Without a rebuild, a test would start with the rows left by the one before.
        CGlobal::Instance().BuildValueTables();
        CGlobal::Instance().m_masterBoard.reset();
    }
    void TearDown() override { CGlobal::Instance().m_masterBoard.reset(); }

    // A system of boards of these answers, the first of them the master.
    void Validate(std::vector<SettingsBoard*> boards)
    {
        CMasterBoardInfo info;
        // The info holds pointers, not copies, so the boards must outlive the call. A field
        // changed between two calls of Validate therefore takes effect in the second.
        info.boards.assign(boards.begin(), boards.end());
        // The channel count and the pre-trigger limit come from the master alone, even if other
        // boards differ.
        info.channelCount = boards[0]->channels;
        info.maxNptPretriggerSamples = boards[0]->GetMaxNptPretriggerSamples();
        cfg->ValidateForBoard(info);
    }
    void Validate() { Validate({&board}); }

    std::unique_ptr<CConfig> cfg = std::make_unique<CConfig>();
    SettingsBoard board;
};

TEST_F(ConfigValidate, WithoutAMasterNothingChanges)
{
    cfg->TransferMethod = 2;
    cfg->AutoDmaMode = 2;
    // An info without boards gives nothing to check against, so the settings must come through as
    // they are.
    cfg->ValidateForBoard(CMasterBoardInfo{});
    EXPECT_EQ(cfg->TransferMethod, 2);
    EXPECT_EQ(cfg->AutoDmaMode, 2);
}

TEST_F(ConfigValidate, TransferMethodFollowsTheBoard)
{
    struct Case
    {
        const char* what;
        int method;
        bool generation2, streamingCapable, streaming;
        std::uint64_t onBoard;
        int expected;
        bool fifo;
    };
    // Method 2 needs streamingCapable and method 1 more than 1 Mi samples of memory; what fails
    // both ends at 0. The two FIFO options follow the separate SupportsStreaming answer, which is
    // why the fourth case loses method 2 but keeps them. In the second case, 4 Mi samples are
    // enough to stop at method 1.
    for (const Case c : {
             Case{"second generation streams", 0, true, true, true, 1 << 20, 2, true},
             Case{"no streaming: down to memory", 2, false, false, false, 1 << 22, 1, false},
             Case{"memory of exactly 1 Mi samples is too little", 1, false, true, true, 1 << 20, 0, true},
             Case{"2 falls through 1 to 0", 2, false, false, true, 1 << 20, 0, true},
             Case{"streaming kept", 2, false, true, true, 1 << 20, 2, true},
         }) {
        SCOPED_TRACE(c.what);
        // Validation overwrites the settings, so each case starts from a fresh object; the board
        // fields are all set again below.
        cfg = std::make_unique<CConfig>();
        cfg->TransferMethod = c.method;
        cfg->EnableFifoStreaming = cfg->OptionsEnableFifoStreaming = true;
        board.generation2 = c.generation2;
        board.streamingCapable = c.streamingCapable;
        board.streaming = c.streaming;
        board.onBoard = c.onBoard;
        Validate();
        EXPECT_EQ(cfg->TransferMethod, c.expected);
        EXPECT_EQ(cfg->EnableFifoStreaming, c.fifo);
        EXPECT_EQ(cfg->OptionsEnableFifoStreaming, c.fifo);
    }
}

TEST_F(ConfigValidate, AutoDmaOptionsTheBoardLacksAreDropped)
{
    cfg->AutoDmaMode = 2;
    cfg->AutoDmaWaitTrigger = cfg->EnableSampleInterleave = true;
    cfg->EnableAutoDmaFooters = cfg->EnableAutoDmaHeaders = true;
    // The five answers are cleared together. Mode 2 then falls back to 0, which this board still
    // supports, and each option flag set above is dropped.
    board.coprocessor = board.triggeredStreaming = board.interleave = board.footers = board.headers = false;
    Validate();
    EXPECT_EQ(cfg->AutoDmaMode, 0);
    EXPECT_FALSE(cfg->AutoDmaWaitTrigger);
    EXPECT_FALSE(cfg->EnableSampleInterleave);
    EXPECT_FALSE(cfg->EnableAutoDmaFooters);
    EXPECT_FALSE(cfg->EnableAutoDmaHeaders);

    // One step per check: mode 0 without traditional AutoDMA becomes 1, not 0 again.
    board.modes = {};
    cfg->AutoDmaMode = 0;
    Validate();
    EXPECT_EQ(cfg->AutoDmaMode, 1);
}

TEST_F(ConfigValidate, RecordCountAgainstMemoryIsComputedIn64Bits)
{
    // 65536 x 65536 is 2^32: 0 in 32 bits, and 0 would pass the memory of 2^31 samples.
    for (const int method : {0, 2}) {
        SCOPED_TRACE(method);
        cfg = std::make_unique<CConfig>();
        cfg->TransferMethod = method;
        cfg->SamplesPerRecord = 65536;
        cfg->RecordsPerCapture = 65536;
        cfg->RecordsPerTransfer = 65536;
        Validate();
        EXPECT_EQ(cfg->SamplesPerRecord, 8192u);
        // The transfer method decides which count is checked: records per transfer for method 2,
        // records per capture for method 0. That one drops to 1 with the record length back at
        // 8192, and the other keeps its 65536.
        EXPECT_EQ(method == 2 ? cfg->RecordsPerTransfer : cfg->RecordsPerCapture, 1);
        EXPECT_EQ(method == 2 ? cfg->RecordsPerCapture : cfg->RecordsPerTransfer, 65536);
    }

    // What fits stays.
    cfg = std::make_unique<CConfig>();
    // 65536 * 32768 is 2^31, exactly the memory of the board, so the comparison has to let an
    // equal size pass.
    cfg->SamplesPerRecord = 65536;
    cfg->RecordsPerCapture = 32768;
    Validate();
    EXPECT_EQ(cfg->SamplesPerRecord, 65536u);
    EXPECT_EQ(cfg->RecordsPerCapture, 32768);
}

TEST_F(ConfigValidate, RecordLongerThanAnyBoardHoldsBecomes8192Everywhere)
{
    cfg->ResetForBoardSystem(1, 2, 2, true);
    board.onBoard = 1 << 20; // two channels share it: 512 Ki samples each
    // More than the 524288 samples that each of two channels gets.
    cfg->SamplesPerRecord = 600000;
    // Copied after onBoard was lowered, so both boards give the same answers.
    SettingsBoard second = board;
    Validate({&board, &second});
    EXPECT_EQ(cfg->SamplesPerRecord, 8192u);
    EXPECT_EQ(cfg->Boards[0].SamplesPerRecord, 8192u);
    EXPECT_EQ(cfg->Boards[1].SamplesPerRecord, 8192u);

    // One channel has the whole memory.
    cfg->SamplesPerRecord = 600000;
    // Switched off on both boards, so that neither divides its 1048576 samples by two; 600000 then
    // fits.
    cfg->Boards[0].Channels[1].Disabled = true;
    cfg->Boards[1].Channels[1].Disabled = true;
    Validate({&board, &second});
    EXPECT_EQ(cfg->SamplesPerRecord, 600000u);
}

TEST_F(ConfigValidate, OptionTablesAreRebuiltForTheBoardType)
{
    // KV116 has four channels; the PXI board adds its star trigger.
    board.type = 16;
    board.pxi = true;
    board.acCoupling = false;
    // The table built below has seven rows, so 40 is past its end and falls back to row 0.
    cfg->Boards[0].TrigEnableSourceListItem = 40;
    cfg->Boards[3].ExtTrigCouplingListItem = 1;
    Validate();
    const auto& global = CGlobal::Instance();
    std::vector<std::pair<int, std::string>> sources;
    // The order of the rows matters as much as their content: a list item setting stores the
    // position of a row, not its m_id. "External" has id 2 but stands at position 4 here.
    for (const auto& row : global.TriggerSourceTable)
        sources.emplace_back(row.m_id, row.m_value);
    EXPECT_EQ(sources, (std::vector<std::pair<int, std::string>>{{0, "Channel A"},
                                                                 {1, "Channel B"},
                                                                 {4, "Channel C"},
                                                                 {5, "Channel D"},
                                                                 {2, "External"},
                                                                 {256, "PXI Star"},
                                                                 {3, "Disabled"}}));
    EXPECT_EQ(cfg->Boards[0].TrigEnableSourceListItem, 0);
    ASSERT_EQ(global.ExtTriggerCouplingTable.size(), 1u);
    EXPECT_EQ(global.ExtTriggerCouplingTable[0].m_value, "DC");
    // Item 1 no longer exists in the table of one row. Board 3 is outside this one-board system,
    // but its list items are checked all the same.
    EXPECT_EQ(cfg->Boards[3].ExtTrigCouplingListItem, 0);

    // Coupling rows by the type's couplings; an item past the table goes back to the first row.
    board.type = 9;
    cfg->Boards[0].Channels[0].CouplingListItem = 2;
    cfg->KorvelDSOMode = 0;
    Validate();
    for (const auto& row : global.CouplingTable)
        EXPECT_NE(row.m_id, 4) << "GND is offered only in R&D mode";
    // The cast avoids comparing a signed item with an unsigned size.
    EXPECT_LT(cfg->Boards[0].Channels[0].CouplingListItem, static_cast<int>(global.CouplingTable.size()));
}

TEST_F(ConfigValidate, ChannelSettingsTheBoardCannotTakeAreReplaced)
{
    board.impedances = {1};
    // Range 11 is left out on purpose: channel b asks for it, while channel a asks for 12, which
    // is offered.
    board.ranges = {10, 12};
    CChannelConfig& a = cfg->Boards[0].Channels[0];
    CChannelConfig& b = cfg->Boards[0].Channels[1];
    a.Impedance = 2; // 50 ohm: not on this board
    a.InputRangeId = 12;
    a.SetRangeFromScale = false;
    b.Impedance = 1;
    b.InputRangeId = 11;
    b.SetRangeFromScale = false;
    a.SimAmplitudeVolts = 100.0;
    a.FilterMode = 1;
    a.FilterDisabled = false;
    Validate();
    EXPECT_EQ(a.Impedance, 1);
    EXPECT_FALSE(a.SetRangeFromScale);
    // An unsupported range is not swapped for a neighbour here. The channel is switched to taking
    // its range from the scale, and a, whose range fits, keeps its manual setting.
    EXPECT_TRUE(b.SetRangeFromScale);
    // The largest range offered is +/-4 V.
    EXPECT_DOUBLE_EQ(a.SimAmplitudeVolts, 0.9 * 8.0);
    EXPECT_EQ(a.FilterMode, 0);
    EXPECT_TRUE(a.FilterDisabled);

    // With no impedance left there is no value to fall back to, so validation throws instead of
    // choosing one.
    board.impedances = {};
    EXPECT_THROW(Validate(), Tchar_exception);
}

TEST_F(ConfigValidate, BoardFlagsClearTheSettingsThatNeedThem)
{
    cfg->ResetForBoardSystem(1, 2, 2, true);
    // Sets all the board records, including those beyond the two in the system, to show below that
    // validation stops at the boards present.
    for (CBoardConfig& r : cfg->Boards) {
        r.UseDualEdgeSamplingIQ = true;
        r.UseDualEdgeSampling = true;
        r.AuxOutputMode = 0x13;
        r.EnableOCTIgnoreBadClock = 1;
    }
    cfg->DisableECC = true;
    cfg->EnableSamplePacking = true;
    cfg->SamplePackingModeId = 2;
    cfg->StmEnableSamplePacking = true;
    cfg->StmSamplePackingModeId = 1;
    board.extendedAux = board.ecc = board.octIgnore = false;
    // Mode 2 is refused, which turns packing off and moves its id to 1. The Stm pair already uses
    // mode 1 and stays enabled.
    board.packModes = {1};
    SettingsBoard second = board;
    // Narrowed after the copy, so only the second board refuses range 0; the first keeps it.
    second.extTriggerRanges = {2};
    cfg->Boards[1].ExtTrigRange = 0;
    Validate({&board, &second});
    for (int b = 0; b < 2; ++b) {
        EXPECT_FALSE(cfg->Boards[b].UseDualEdgeSampling);
        EXPECT_FALSE(cfg->Boards[b].UseDualEdgeSamplingIQ);
        // Just the bit 0x10 is cleared: 0x13 becomes 0x03, and the rest of the mode is kept.
        EXPECT_EQ(cfg->Boards[b].AuxOutputMode, 0x03);
        EXPECT_EQ(cfg->Boards[b].EnableOCTIgnoreBadClock, 0);
    }
    EXPECT_TRUE(cfg->Boards[2].UseDualEdgeSamplingIQ) << "boards outside the system are left";
    EXPECT_FALSE(cfg->DisableECC);
    EXPECT_FALSE(cfg->EnableSamplePacking);
    EXPECT_EQ(cfg->SamplePackingModeId, 1);
    EXPECT_TRUE(cfg->StmEnableSamplePacking);
    // The first row of the range table ("TTL", id 2) that the second board takes.
    EXPECT_EQ(cfg->Boards[1].ExtTrigRange, 2);
    EXPECT_EQ(cfg->Boards[0].ExtTrigRange, 0);
}

TEST_F(ConfigValidate, ClockSettingsWithinTheBoardsClocks)
{
    CBoardConfig& r = cfg->Boards[0];
    board.pllClock = true;
    r.IntPllFreq_mhz = 2500.5;
    Validate();
    EXPECT_DOUBLE_EQ(r.IntPllFreq_mhz, 2000.0);

    board.pllClock = false;
    Validate();
    // Without a PLL clock the value is set to the maximum rate of the board. This is no upper
    // limit, as the 2000 left by the first call was already below 4000.
    EXPECT_DOUBLE_EQ(r.IntPllFreq_mhz, 4000.0);

    r.UseIntClockSource = 0;
    // Below the 10 MHz at which both external ranges start, so the external clock cannot be used
    // and validation returns to the internal one.
    r.ExternalClockMHz = 5.0;
    cfg->SetSampleRateFromScale = false;
    cfg->Boards[1].UseIntClockSource = 0;
    // Makes board 1 part of the system, though Validate passes a single board. Its clock source
    // must be switched back too.
    cfg->BoardCount = 2;
    Validate();
    EXPECT_TRUE(cfg->SetSampleRateFromScale);
    EXPECT_EQ(r.UseIntClockSource, 1);
    EXPECT_EQ(cfg->Boards[1].UseIntClockSource, 1);

    // The board now has no internal clock, and 100 MHz lies within 10 to 2000, so the source
    // changes to external although it was internal before the call.
    board.internalClock = false;
    r.ExternalClockMHz = 100.0;
    Validate();
    EXPECT_EQ(r.UseIntClockSource, 0);
}

TEST_F(ConfigValidate, SynchronisedModelsTakeTheSlavesTrigger)
{
    cfg->ResetForBoardSystem(1, 2, 2, true);
    // For this board type validation turns MultiBoardSync on, and the slave settings below, chosen
    // to differ from the expected ones, must be overwritten.
    board.type = 13;
    cfg->Boards[1].TriggerEngine[0].SourceListItem = 1;
    cfg->Boards[1].TrigOperationId = 2;
    Validate();
    EXPECT_TRUE(cfg->MultiBoardSync);
    EXPECT_EQ(cfg->Boards[1].TrigOperationId, 0);
    // Both engines of the slave go to item 3 and its operation to 0, whatever was chosen before.
    EXPECT_EQ(cfg->Boards[1].TriggerEngine[0].SourceListItem, 3);
    EXPECT_EQ(cfg->Boards[1].TriggerEngine[1].SourceListItem, 3);

    // Another model: the slaves get their own engines back.
    board.type = 29;
    Validate();
    EXPECT_FALSE(cfg->MultiBoardSync);
    EXPECT_EQ(cfg->Boards[1].TriggerEngine[0].BoardIndex, 1);
    // The engines return to their default sources, 0 and 1. The item 1 that engine 0 had before
    // synchronisation is not remembered.
    EXPECT_EQ(cfg->Boards[1].TriggerEngine[0].SourceListItem, 0);
    EXPECT_EQ(cfg->Boards[1].TriggerEngine[1].SourceListItem, 1);
    EXPECT_EQ(cfg->Boards[1].TriggerEngine[1].EngineIndex, 1);
}

} // namespace
