/*
 * Pins down the rules that depend on a board's type number: decimation, record sizes, front end,
 * sample rates and external clock limits. The functions get all they need as arguments, so no
 * board or driver is set up and the tests can run in any order. Many expectations sit on both
 * sides of an edge, or on neighbouring types that differ, where a changed range or table entry
 * would show first. Several results separate "not supported" or "not known here" from a plain
 * value, and callers have to keep these apart.
 */
#include "board/BoardTypeRules.h"

#include "kvx/Acquisition.h"

#include <gtest/gtest.h>

using namespace board_rules;

// The arguments of the decimation checks are board type, clock source and decimation.
TEST(BoardTypeRules, DecimationAlignmentAndRecordSizes)
{
    EXPECT_TRUE(IsDecimationSupported(14, 7, 20));
    EXPECT_FALSE(IsDecimationSupported(14, 10, 21));
    EXPECT_FALSE(IsDecimationSupported(13, 7, 15));
    EXPECT_TRUE(IsDecimationSupported(13, 10, 4));
    // Not a simple upper limit: type 13 refuses 15 on this clock source but takes 30.
    EXPECT_TRUE(IsDecimationSupported(13, 7, 30));
    EXPECT_TRUE(IsDecimationSupported(13, 2, 15)) << "other clock sources accept any decimation";
    EXPECT_TRUE(IsDecimationSupported(58, 7, 3));

    // A maximum of 1 means no decimation at all; it takes both type 13 and clock source 4, as
    // changing either one gives 100000.
    EXPECT_EQ(MaxDecimation(13, 4), 1u);
    EXPECT_EQ(MaxDecimation(2, 4), 100000u);
    EXPECT_EQ(MaxDecimation(13, 7), 100000u);

    struct Alignment
    {
        std::uint32_t type;
        // Expected alignment with the function's flag set and cleared. The flag doubles it for
        // types 8, 9, 1 and 59 and makes no difference for the other types listed.
        std::uint32_t with, without;
    };
    for (const Alignment a : {Alignment{8, 64, 32}, Alignment{9, 32, 16}, Alignment{1, 32, 16},
                              Alignment{59, 32, 16}, Alignment{13, 64, 64}, Alignment{29, 128, 128},
                              Alignment{55, 128, 128}, Alignment{11, 32, 32}, Alignment{58, 32, 32}}) {
        EXPECT_EQ(RecordSizeAlignment(a.type, true), a.with) << a.type;
        EXPECT_EQ(RecordSizeAlignment(a.type, false), a.without) << a.type;
    }
    EXPECT_EQ(MinSamplesPerRecord(37), 128u);
    // Types 37 and 38 are neighbours with different minimums, so they cannot share one range of
    // type numbers.
    EXPECT_EQ(MinSamplesPerRecord(38), 256u);
}

TEST(BoardTypeRules, FrontEndAndCalibrationFacts)
{
    EXPECT_FALSE(SupportsAcCoupling(13));
    EXPECT_FALSE(SupportsAcCoupling(58));
    EXPECT_TRUE(SupportsAcCoupling(14));
    // Both the type and the impedance decide: type 32 refuses 2 but takes 1, and type 33 takes 2.
    EXPECT_FALSE(AllowsImpedance(32, 2));
    EXPECT_TRUE(AllowsImpedance(32, 1));
    EXPECT_TRUE(AllowsImpedance(33, 2));
    EXPECT_TRUE(HasOffsetCalibration(12));
    EXPECT_TRUE(HasOffsetCalibration(59));
    EXPECT_TRUE(HasOffsetCalibration(52));
    EXPECT_FALSE(HasOffsetCalibration(13));
    EXPECT_EQ(CalTriggerFrequency(1), 1e6);
    EXPECT_EQ(CalTriggerFrequency(50), 6000);
    EXPECT_EQ(CalTriggerFrequency(36), 1000) << "offset calibration but a 1 kHz trigger";
    // In farads: 55e-12 is 55 pF.
    EXPECT_EQ(InputCapacitance(10).nominal, 55e-12);
    EXPECT_EQ(InputCapacitance(11).maximum, 40e-12);
    EXPECT_TRUE(HasSelectableExternalClockTypes(7));
    EXPECT_FALSE(HasSelectableExternalClockTypes(43));
    EXPECT_FALSE(HasSelectableExternalClockTypes(6));

    // A known count of 0 is an answer and differs from an empty optional, which leaves the
    // question to the driver. Testing the optional as a bool tells whether a count is known, not
    // whether it is above zero.
    EXPECT_EQ(FixedPsuSensorDeviceCount(10), 0);
    EXPECT_EQ(FixedPsuSensorDeviceCount(20), 2);
    EXPECT_EQ(FixedPsuSensorDeviceCount(42), 3);
    EXPECT_FALSE(FixedPsuSensorDeviceCount(12)) << "asks the driver";
    EXPECT_FALSE(FixedPsuSensorDeviceCount(58));
}

TEST(BoardTypeRules, PllRates)
{
    struct Case
    {
        std::uint32_t type;
        std::int32_t mhz;
        bool supported;
    };
    // Several types appear with a rate that passes and a close one that does not, such as 1333 and
    // 1334 MHz for type 46 or 1000 and 1001 MHz for type 13.
    const Case cases[] = {
        {25, 1000, true},  {25, 100, false},  {55, 300, true},   {9, 130, true},   {9, 120, false},
        {46, 1333, true},  {46, 1334, false}, {11, 150, true},   {11, 181, false}, {36, 2500, true},
        {36, 2550, false}, {8, 100, false},   {20, 100, false},  {59, 100, false}, {13, 1000, true},
        {13, 1001, false}, {58, 750, true},   {58, 1000, false}, {14, 250, true},  {50, 500, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPllSampleRateSupported(c.type, c.mhz), c.supported)
            << c.type << " at " << c.mhz << " MHz";
}

TEST(BoardTypeRules, SampleRateTables)
{
    // Shared by all the calls below without being cleared, so entries left over from an earlier
    // type would break the comparisons.
    std::vector<std::pair<std::int32_t, double>> table;
    ASSERT_TRUE(SampleRateTable(8, {}, {}, table));
    // Each entry pairs a rate's id with the rate in Hz, in rising order.
    EXPECT_EQ(table, (decltype(table){{20, 1e6}, {37, 1.25e8}, {43, 2.5e8}}));

    ASSERT_TRUE(SampleRateTable(29, {}, {}, table));
    EXPECT_EQ(table.size(), 7u);
    EXPECT_EQ(table.back(), (std::pair<std::int32_t, double>{128, 4e9}));
    // This option replaces the seven-entry table with a shorter one that ends at 1.5 GHz instead
    // of 4 GHz.
    ASSERT_TRUE(SampleRateTable(29, {kvx::high_option_t::high_option_12}, {}, table));
    EXPECT_EQ(table, (decltype(table){{20, 1e6}, {36, 1e8}, {53, 1e9}, {58, 1.5e9}}));

    ASSERT_TRUE(SampleRateTable(45, {}, {3, 13}, table));
    EXPECT_EQ(table, (decltype(table){{20, 1e6}, {53, 1e9}}));
    // The version decides here: 3.13 lacks the 100 MHz entry and 3.14 has it.
    ASSERT_TRUE(SampleRateTable(45, {}, {3, 14}, table));
    EXPECT_EQ(table, (decltype(table){{20, 1e6}, {36, 1e8}, {53, 1e9}}));

    ASSERT_TRUE(SampleRateTable(53, {}, {}, table));
    EXPECT_EQ(table, (decltype(table){{36, 1e8}, {53, 1e9}})) << "emptied first";
    ASSERT_TRUE(SampleRateTable(49, {}, {}, table));
    // 8e9 / 3 has no exact binary value, hence the comparison with a tolerance.
    EXPECT_DOUBLE_EQ(table[1].second, 8e9 / 3);
    ASSERT_TRUE(SampleRateTable(50, {}, {}, table));
    EXPECT_EQ(table.size(), 10u);
    EXPECT_EQ(table.front(), (std::pair<std::int32_t, double>{20, 1e6}));

    EXPECT_FALSE(SampleRateTable(12, {}, {}, table));
    // An unlisted type returns false yet leaves the 1 MHz entry in the table, so a caller must go
    // by the result and not by whether the table is empty.
    EXPECT_EQ(table, (decltype(table){{20, 1e6}}));
}

TEST(BoardTypeRules, ExternalClockLimits)
{
    const auto limits = [](std::uint32_t type, int s, int t, int k, bool f, bool o, int v = 0,
                           kvu::version_pair_t revision = {}) {
        // Folds the result into a tuple, so that one comparison covers the support flag and both
        // limits.
        const ExtClockLimits l = GetExtClockLimits(type, s, t, k, f, o, v, revision);
        return std::make_tuple(l.supported, l.minimumHz, l.maximumHz);
    };
    using T = std::tuple<bool, double, double>;
    EXPECT_EQ(limits(1, 2, 1, 0, true, false), T(true, 200000, 10e6)) << "generic";
    EXPECT_EQ(limits(1, 1, 1, 0, true, false), T(true, 50, 10e6));
    EXPECT_EQ(limits(1, 1, 2, 0, false, false), T(true, 0, 25e6));
    EXPECT_EQ(limits(8, 1, 2, 0, false, false), T(true, 0, 65e6));
    EXPECT_EQ(limits(8, 2, 1, 0, false, false), T(true, 100000, 100e6));
    // Limits of -1 have two meanings: with support they mean unlimited, without it they mean
    // nothing. The flag has to be read first.
    EXPECT_EQ(limits(11, 2, 1, 0, true, true), T(true, -1, -1)) << "no limits";
    EXPECT_EQ(limits(11, 1, 1, 12, false, false), T(true, 10, 50e6));
    EXPECT_EQ(limits(13, 1, 1, 0, false, false), T(false, -1, -1));
    EXPECT_EQ(limits(21, 2, 1, 3, false, false), T(true, 100000, 250e6));
    EXPECT_EQ(limits(13, 2, 2, 3, false, false), T(true, 0, 450e6));
    // Differs from the call above in one argument, 11 instead of 3, which lowers the maximum from
    // 450 to 325 MHz.
    EXPECT_EQ(limits(13, 2, 2, 11, false, false), T(true, 0, 325e6));
    EXPECT_EQ(limits(14, 2, 2, 10, false, false), T(true, 0, 200e6));
    EXPECT_EQ(limits(22, 2, 1, 0, true, true), T(true, 1e6, 330e6)) << "f ignored";
    EXPECT_EQ(limits(24, 2, 1, 6, false, false), T(false, -1, -1));
    EXPECT_EQ(limits(27, 2, 2, 0, false, true, 0), T(true, 0, 1.9e9));
    EXPECT_EQ(limits(27, 2, 2, 0, false, true, 1), T(true, 0, 1.7e9));
    EXPECT_EQ(limits(29, 2, 1, 0, false, false, 0, {1, 7}), T(true, 0, 1e9));
    // With revision 1.7 this combination is refused, while 1.8 below accepts it up to 1 GHz; the
    // call above shows that 1.7 is not refused altogether.
    EXPECT_EQ(limits(29, 2, 2, 0, false, false, 0, {1, 7}), T(false, -1, -1));
    EXPECT_EQ(limits(29, 2, 2, 0, false, false, 0, {1, 8}), T(true, 0, 1e9));
    EXPECT_EQ(limits(46, 1, 1, 0, false, false), T(true, 10e6, 750e6));
    EXPECT_EQ(limits(58, 2, 2, 0, false, false), T(true, 0, 375e6));
    EXPECT_EQ(limits(58, 2, 1, 0, false, false), T(false, -1, -1));
    EXPECT_EQ(limits(58, 1, 1, 0, true, false), T(true, -1, -1));
    for (const std::uint32_t type : {4u, 10u, 38u, 52u, 59u}) {
        EXPECT_FALSE(std::get<0>(limits(type, 2, 2, 0, false, false))) << type;
        EXPECT_FALSE(std::get<0>(limits(type, 2, 2, 0, true, false))) << type;
    }
    // Type 30 ignores s, t, k and f.
    for (const int s : {1, 2})
        for (const int t : {1, 2})
            for (const bool f : {false, true}) {
                // All eight combinations must agree; the sixth argument alone moves the maximum,
                // from 50 to 100 MHz.
                EXPECT_EQ(limits(30, s, t, 5, f, false), T(true, 0, 50e6));
                EXPECT_EQ(limits(30, s, t, 5, f, true), T(true, 0, 100e6));
            }
}

TEST(BoardTypeRules, ExternalClockRangeOfEveryTypeAndClockTypeNeverThrows)
{
    // Counts the ranges found, since the checks inside the loop would also pass if no combination
    // ever gave one.
    int ranges = 0;
    for (std::uint32_t type = 0; type <= 59; ++type)
        for (const kvx::clock_source_t source : kvx::valid_clock_sources()) {
            const auto clock = static_cast<std::int32_t>(source);
            std::optional<ExtClockRange> range;
            // Types without a rule must come back as an empty optional, not as an exception; the
            // assignment sits inside the macro so the result can be checked afterwards.
            ASSERT_NO_THROW(range = ExtClockRangeByType(type, clock)) << type << " " << clock;
            if (range) {
                ++ranges;
                // These limits are in MHz, unlike the Hz of the limits tested above.
                EXPECT_LE(range->minimumMHz, range->maximumMHz);
                // Checked in both directions: clock source 7 must demand whole numbers and no
                // other source may.
                EXPECT_EQ(range->integersOnly, clock == 7);
            }
        }
    EXPECT_GT(ranges, 0);
    // These types have no range for clock source 2, which callers must expect as a normal answer.
    for (const std::uint32_t type : {4u, 5u, 6u, 10u, 12u, 23u, 39u})
        EXPECT_FALSE(ExtClockRangeByType(type, 2)) << type;
}
