/*
 * Checks the per-model property table and the board type predicates against literal values. The
 * first test walks a table of expected rows, asks GetBoardModelProperties for each type at one
 * fixed revision and compares the answer field by field. The second probes flags that only some
 * types set and one type whose answer depends on the revision, and the last covers bus families
 * and external trigger ranges. The tests build no board and keep no state between them, so a
 * failure points at the tables themselves.
 */
#include "board/BoardModelProperties.h"

#include "board/BoardTypeRules.h"
#include "board/BoardTypes.h"

#include <gtest/gtest.h>

namespace {

// One expected row, filled by position in the table below, so the field order here and the column
// order there have to change together. Neighbouring fields share a type, so a swapped pair still
// compiles and shows up only as failed expectations.
struct ModelCase
{
    std::uint32_t type;
    std::int32_t bits;
    std::int32_t channels;
    // The clock limits are in MHz but the rate is in Hz, and the two need not agree: type 11 has
    // 180 and 1.8e8, type 55 has 3200 and 6.4e9.
    double minMHz, maxMHz, rateHz;
    std::uint32_t tick, sampleLimit;
    // One aux value is compared with three properties (auxIo, dreqAssert and extendedAuxOutput),
    // so a model on which they differ would need separate columns.
    std::int32_t aux, f, gain, pos, lanes, n, o, p, pll;
    std::int32_t constantB, flagJ, decimationAdjustment;
};

} // namespace

TEST(BoardModelProperties, RowsOfSeveralModelsOfEachFamily)
{
    constexpr std::uint32_t k4M = 4194304, k1G = 1073741824;
    // clang-format off
    const ModelCase cases[] = {
        // type bits ch  min     max   rate    tick limit aux F  gain pos L   N  O  P  pll B  J  dec
        {1,    8,   2,  0.001,  50,   5e7,    4,   k4M, 0,  16, 8,  8,  0,  0, 1, 0, 0,  0, 0, 0},
        {8,    8,   2,  0.001,  125,  2.5e8,  4,   k4M, 1,  16, 8,  8,  0,  0, 1, 0, 0,  0, 1, 1},
        {28,   8,   2,  0.001,  125,  2.5e8,  4,   k4M, 1,  16, 8,  8,  0,  0, 1, 0, 0,  0, 1, 1},
        {11,   16,  2,  0.001,  180,  1.8e8,  2,   k1G, 1,  16, 8,  8,  4,  0, 1, 0, 0,  0, 1, 1},
        {13,   8,   2,  0.001,  1000, 1e9,    2,   k1G, 1,  8,  8,  16, 8,  0, 1, 0, 1,  0, 1, 0},
        {16,   14,  4,  0.001,  125,  1.25e8, 1,   k1G, 1,  16, 16, 16, 8,  0, 1, 1, 1,  0, 1, 0},
        {22,   16,  2,  0.001,  250,  2.5e8,  4,   k1G, 1,  8,  16, 8,  8,  0, 0, 0, 1,  0, 0, 0},
        {25,   12,  2,  0,      1800, 1.8e9,  8,   k1G, 1,  8,  14, 16, 8,  1, 1, 1, 1,  0, 0, 0},
        {30,   14,  16, 0,      100,  1e8,    8,   k1G, 1,  24, 16, 16, 8,  0, 1, 1, 1,  0, 0, 0},
        {31,   16,  8,  200,    370,  3.7e8,  4,   k1G, 1,  8,  0,  16, 8,  0, 1, 0, 1,  0, 0, 0},
        {36,   14,  2,  1000,   3000, 3e9,    4,   k1G, 1,  6,  16, 16, 8,  1, 0, 0, 1,  0, 0, 0},
        {37,   14,  2,  0.001,  125,  1.25e8, 2,   k1G, 1,  16, 8,  8,  1,  0, 1, 0, 1,  1, 1, 0},
        {38,   12,  2,  0,      500,  5e8,    2,   k1G, 1,  0,  0,  0,  4,  0, 0, 0, 0,  0, 0, 0},
        {46,   14,  4,  1200,   1500, 1.5e9,  4,   k1G, 1,  0,  0,  0,  16, 0, 0, 0, 1,  0, 0, 0},
        {51,   12,  2,  0,      1000, 1e9,    8,   k1G, 1,  8,  15, 16, 8,  0, 0, 1, 1,  0, 0, 0},
        {52,   8,   2,  0.001,  250,  2.5e8,  2,   k1G, 1,  16, 8,  8,  1,  0, 1, 0, 1,  1, 1, 0},
        {55,   12,  2,  800,    3200, 6.4e9,  4,   k1G, 1,  0,  0,  0,  16, 0, 0, 0, 1,  0, 0, 0},
        {58,   12,  2,  0,      750,  7.5e8,  8,   k1G, 1,  8,  15, 16, 4,  1, 1, 1, 1,  0, 0, 0},
        // the types without a row
        {4,    16,  2,  0.001,  125,  1e7,    2,   k4M, 0,  16, 8,  8,  0,  0, 1, 0, 0,  1, 1, 1},
        {23,   16,  2,  0.001,  125,  1e7,    2,   k4M, 0,  16, 8,  8,  0,  0, 1, 0, 0,  1, 1, 1},
        {57,   16,  2,  0.001,  125,  1e7,    2,   k4M, 0,  16, 8,  8,  0,  0, 1, 0, 0,  1, 1, 1},
    };
    // clang-format on
    for (const ModelCase& c : cases) {
        // Adds the type to every failure message of this pass; without it a failed expectation
        // would not tell which row it belongs to.
        SCOPED_TRACE(c.type);
        // Type 29, whose answer changes with the revision, is kept out of the table because each
        // row is read at {1, 0}.
        const BoardModelProperties p = GetBoardModelProperties(c.type, {1, 0});
        EXPECT_EQ(p.bitsPerSample, c.bits);
        // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, 12 bits give 19 / 8 = 2.
        EXPECT_EQ(p.bytesPerSample, (c.bits + 7) / 8);
        EXPECT_EQ(p.channelCount, c.channels);
        EXPECT_EQ(p.minClockMHz, c.minMHz);
        EXPECT_EQ(p.maxClockMHz, c.maxMHz);
        EXPECT_EQ(p.maxRateHz, c.rateHz);
        EXPECT_EQ(p.samplesPerTimestampTick, c.tick);
        EXPECT_EQ(p.sampleLimit, c.sampleLimit);
        EXPECT_EQ(p.auxIo, c.aux);
        EXPECT_EQ(p.dreqAssert, c.aux);
        EXPECT_EQ(p.extendedAuxOutput, c.aux);
        EXPECT_EQ(p.constantF, c.f);
        EXPECT_EQ(p.gainDacBits, c.gain);
        EXPECT_EQ(p.positionDacBits, c.pos);
        EXPECT_EQ(p.pcieLinkWidth, c.lanes);
        EXPECT_EQ(p.revisionFlag, c.n);
        EXPECT_EQ(p.flagO, c.o);
        EXPECT_EQ(p.boardOption128, c.p);
        EXPECT_EQ(p.pllInternalClock, c.pll);
        EXPECT_EQ(p.constantB, c.constantB);
        EXPECT_EQ(p.flagJ, c.flagJ);
        EXPECT_EQ(p.decimationAdjustment, c.decimationAdjustment);
        // From here on the expectations are literals, not columns, because the values are the same
        // for each row, those without a model row included.
        EXPECT_EQ(p.constantC, 2);
        EXPECT_EQ(p.constantD, 1024);
        EXPECT_EQ(p.maxTriggerDelay, 9999999u);
        EXPECT_EQ(p.recordLimit, 256000u);
        EXPECT_EQ(p.referenceInputRange, 11) << "+/- 2 V: the first range of 4 V span without offset";
    }
}

// Most flags are checked on a type that sets them and on one that does not, so a lookup that
// returned the flag for every type would fail as well.
TEST(BoardModelProperties, FlagsOfSingleModels)
{
    EXPECT_EQ(GetBoardModelProperties(22, {}).constantA, 0x80000000u);
    EXPECT_EQ(GetBoardModelProperties(47, {}).constantA, 0x80000000u);
    EXPECT_EQ(GetBoardModelProperties(25, {}).constantA, 0u);
    for (const std::uint32_t type : {32u, 34u}) {
        EXPECT_EQ(GetBoardModelProperties(type, {}).varicapDacMask, 0x30000u);
        EXPECT_EQ(GetBoardModelProperties(type, {}).constantH, 10);
    }
    EXPECT_EQ(GetBoardModelProperties(33, {}).varicapDacMask, 0u);
    // The mask has one bit per channel: 1 is the first channel alone, 3 is both.
    EXPECT_EQ(GetBoardModelProperties(9, {}).onBoardFirChannelMask, 1u);
    EXPECT_EQ(GetBoardModelProperties(20, {}).onBoardFirChannelMask, 3u);
    EXPECT_EQ(GetBoardModelProperties(12, {}).onBoardFirChannelMask, 0u);
    EXPECT_EQ(GetBoardModelProperties(54, {}).perCouplingFlag, 1);
    EXPECT_EQ(GetBoardModelProperties(55, {}).perCouplingFlag, 0);
    EXPECT_EQ(GetBoardModelProperties(27, {}).fastRateFlag, 1);
    EXPECT_EQ(GetBoardModelProperties(25, {}).fastRateFlag, 0);

    // Type 29's N and O depend on its revision.
    EXPECT_EQ(GetBoardModelProperties(29, {1, 7}).revisionFlag, 0);
    EXPECT_EQ(GetBoardModelProperties(29, {1, 7}).flagO, 0);
    // Both revision numbers count: {1, 6} differs from {1, 7} in the second and changes N, {2, 7}
    // differs in the first and changes O.
    EXPECT_EQ(GetBoardModelProperties(29, {1, 6}).revisionFlag, 1);
    EXPECT_EQ(GetBoardModelProperties(29, {2, 7}).flagO, 1);

    EXPECT_TRUE(IsBoardTypeWithoutModelRow(56));
    EXPECT_TRUE(IsBoardTypeWithoutModelRow(0));
    // Type 53 has a model row although the table above does not list it; it keeps the predicate
    // from answering true throughout.
    EXPECT_FALSE(IsBoardTypeWithoutModelRow(53));
    // Unknown types answer like the types without a row, without throwing.
    EXPECT_EQ(GetBoardModelProperties(99, {}).bitsPerSample, 16);
    EXPECT_EQ(GetBoardModelProperties(99, {}).channelCount, 2);
}

TEST(BoardTypes, BusFamiliesAndTriggerRanges)
{
    EXPECT_EQ(GetChannelCountOfKind(51), 2) << "one-channel models count as two";
    EXPECT_EQ(GetChannelCountOfKind(30), 16);
    EXPECT_EQ(GetChannelCountOfKind(23), 2);
    EXPECT_TRUE(IsPxiExpressBoardType(26));
    EXPECT_FALSE(IsPxiExpressBoardType(25));
    int usb = 0, oculink = 0, pcie = 0;
    for (std::uint32_t type = 1; type <= 58; ++type) {
        usb += IsUsbBoardType(type);
        oculink += IsOcuLinkBoardType(type);
        pcie += HasPcieLink(type);
        // A type may be USB or have a PCIe link but not both. Having neither is accepted here,
        // which a plain PCI board needs.
        EXPECT_FALSE(IsUsbBoardType(type) && HasPcieLink(type)) << type;
    }
    // Guards the loop: if HasPcieLink were false for every type, the exclusion check above would
    // pass without testing anything.
    EXPECT_GT(pcie, 0);
    EXPECT_FALSE(HasPcieLink(1)) << "KV101 is a PCI board";

    EXPECT_EQ(GetExternalTriggerRangeVolts(0), 10.0);
    EXPECT_EQ(GetExternalTriggerRangeVolts(1), 2.0);
    EXPECT_EQ(GetExternalTriggerRangeVolts(2), 10.0);
    EXPECT_EQ(GetExternalTriggerRangeVolts(3), 5.0);
    EXPECT_EQ(GetExternalTriggerRangeVolts(4), 10.0);
    // Ids 0 to 4 have a range; 5 and -1 lie just outside at either end and must give a result that
    // tests false. Ids 0, 2 and 4 share 10 V, so a voltage cannot be mapped back to one id.
    EXPECT_FALSE(GetExternalTriggerRangeVolts(5));
    EXPECT_FALSE(GetExternalTriggerRangeVolts(-1));
}
