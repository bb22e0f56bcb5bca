/*
 * Pins the answers of the kvu queries, which map a board type, and for some questions an FPGA
 * version, a board revision or a set of options, to what the board can do. The first tests compare
 * chosen models with exact tables and probe both sides of the version steps. The last two feed
 * numbers that name no model, then walk valid_board_types() to look for blank answers. Expected
 * values are written as plain integers and turned into enum values by small helpers. The tests
 * share only constants, so they can run alone or in any order.
 */
#include "kvx/BoardCapabilities.h"
#include "kvx/SampleRateCapabilities.h"
#include "tests/support/ExpectRuntimeError.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kvx;
using korvel::test::expect_runtime_error;
using kvu::version_pair_t;
using kvu::version_triple_t;

namespace {

// The cast checks nothing, so 0, 59 or -1 go through as well and reach the queries as types
// outside the models.
board_type_t bt(int n)
{
    return static_cast<board_type_t>(n);
}

// Keeps the order given, and the vectors are compared element by element, so an expected list must
// name the ranges in the order the query returns them.
std::vector<input_range_t> ranges(std::initializer_list<int> values)
{
    std::vector<input_range_t> list;
    for (int v : values)
        list.push_back(static_cast<input_range_t>(v));
    return list;
}

// Builds a set, so the order of the numbers does not matter here, unlike in ranges().
std::set<external_trigger_range_t> trig(std::initializer_list<int> values)
{
    std::set<external_trigger_range_t> set;
    for (int v : values)
        set.insert(static_cast<external_trigger_range_t>(v));
    return set;
}

// Stands in where the version does not matter to the question, and serves as the lowest version
// where it does.
constexpr version_pair_t rev0{0, 0};

} // namespace

// A model of each generation and architecture, with what the board code asks most.
TEST(BoardCapabilities, ModelsAcrossGenerations)
{
    // The rows below fill this aggregate by position, so a new field or a changed order must be
    // carried into every row.
    struct Case
    {
        int type;
        // Goes to the generation, trigger range and pretrigger queries. The coupling and input
        // range queries take a board revision instead and get rev0.
        version_pair_t fpga;
        int generation;
        bus_type_t bus;
        // 0 stands for a model without a resolution of its own in the table, as for type 39.
        int bits;
        int channels;
        std::set<coupling_t> couplings;
        std::vector<input_range_t> ranges_50;
        // An empty list means the model offers no range at 1 MOhm; the query then returns an empty
        // vector and does not throw.
        std::vector<input_range_t> ranges_1M;
        std::set<external_trigger_range_t> triggers;
        std::uint32_t pretrigger;
    };
    using C = coupling_t;
    // Type 55 has two rows to show its version step: FPGA 9.99 gives generation 2 and 10.0 gives
    // generation 4, while the other answers stay the same.
    const Case cases[] = {
        {1,
         rev0,
         0,
         bus_type_t::pci,
         8,
         2,
         {C::ac, C::dc},
         ranges({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}),
         ranges({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         trig({0, 1}),
         0},
        {9,
         rev0,
         1,
         bus_type_t::pci,
         16,
         2,
         {C::ac, C::dc},
         ranges({6, 7, 9, 11, 12}),
         ranges({6, 7, 9, 11, 12, 14, 18}),
         trig({0, 1}),
         0},
        {16,
         {4, 15},
         1,
         bus_type_t::pcie,
         14,
         4,
         {C::ac, C::dc},
         ranges({5, 6, 7, 10, 11, 12}),
         {},
         trig({0, 2}),
         0},
        {28,
         rev0,
         1,
         bus_type_t::usb,
         8,
         2,
         {C::ac, C::dc},
         ranges({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         ranges({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
         trig({0, 1}),
         0},
        {30, {2, 9}, 2, bus_type_t::pcie, 14, 16, {C::dc}, ranges({10}), {}, trig({2}), 8176},
        {32,
         rev0,
         3,
         bus_type_t::pcie,
         12,
         2,
         {C::ac, C::dc},
         ranges({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         ranges({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         trig({2, 3}),
         4080},
        {35,
         rev0,
         4,
         bus_type_t::pcie,
         12,
         2,
         {C::ac, C::dc, C::gnd},
         ranges({5, 6, 7, 10, 11, 12}),
         {},
         trig({0, 2}),
         4080},
        {39, {35, 5}, 2, bus_type_t::thunderbolt, 0, 2, {C::dc}, ranges({7}), {}, trig({}), 16352},
        {43, {26, 2}, 2, bus_type_t::oculink, 12, 2, {C::dc}, ranges({7}), {}, trig({2, 3}), 8176},
        {46, rev0, 2, bus_type_t::pcie, 14, 4, {C::ac}, ranges({98}), {}, trig({2}), 4080},
        {55, {9, 99}, 2, bus_type_t::pcie, 12, 2, {C::dc}, ranges({7}), {}, trig({2}), 4080},
        {55, {10, 0}, 4, bus_type_t::pcie, 12, 2, {C::dc}, ranges({7}), {}, trig({2}), 4080},
        {58, rev0, 4, bus_type_t::pcie, 12, 2, {C::dc}, ranges({7}), {}, trig({2}), 8176},
    };
    for (const auto& c : cases) {
        // Puts the type number into a failure message, since the checks below look alike for each
        // row. Both rows of type 55 show the same number.
        SCOPED_TRACE(c.type);
        const auto type = bt(c.type);
        EXPECT_EQ(kvu::get_generation(type, c.fpga), c.generation);
        EXPECT_EQ(kvu::get_bus_type(type), c.bus);
        EXPECT_EQ(kvu::bits_per_sample(type), c.bits);
        EXPECT_EQ(kvu::channel_count(type), c.channels);
        EXPECT_EQ(kvu::supported_couplings(type, rev0), c.couplings);
        EXPECT_EQ(kvu::supported_input_ranges(type, impedance_t::ohm_50, false, rev0), c.ranges_50);
        EXPECT_EQ(kvu::supported_input_ranges(type, impedance_t::ohm_1M, false, rev0), c.ranges_1M);
        // Takes the FPGA version first and the board revision second. Both are version pairs, so
        // swapping them would still compile.
        EXPECT_EQ(kvu::supported_external_trigger_ranges(type, c.fpga, rev0), c.triggers);
        EXPECT_EQ(kvu::max_pretrigger_samples(type, c.fpga), c.pretrigger);
    }
}

// Revision 1.7 alone is AC coupled with polarity 0. Its neighbours 1.6 and 1.8 are both DC, so the
// rule must be an exact match: a "from 1.7 on" comparison would fail at 1.8.
TEST(BoardCapabilities, RevisionRulesOfType29)
{
    const auto kv129 = board_type_t::kv129;
    EXPECT_EQ(kvu::supported_couplings(kv129, {1, 7}), std::set<coupling_t>{coupling_t::ac});
    EXPECT_EQ(kvu::offset_dac_polarity(kv129, {1, 7}), 0);
    EXPECT_EQ(kvu::position_dac_polarity(kv129, {1, 7}, channel_t::a), 0);
    for (version_pair_t rev : {version_pair_t{1, 6}, version_pair_t{1, 8}}) {
        EXPECT_EQ(kvu::supported_couplings(kv129, rev), std::set<coupling_t>{coupling_t::dc});
        EXPECT_FALSE(kvu::coupling_supported(kv129, coupling_t::ac, rev));
        EXPECT_EQ(kvu::offset_dac_polarity(kv129, rev), 1);
        // The two channels have opposite signs on these revisions, so the channel argument cannot
        // be dropped.
        EXPECT_EQ(kvu::position_dac_polarity(kv129, rev, channel_t::a), -1);
        EXPECT_EQ(kvu::position_dac_polarity(kv129, rev, channel_t::b), 1);
    }
    // The remaining lines pin the polarity of other models, where -1, 0 and 1 all occur.
    EXPECT_EQ(kvu::offset_dac_polarity(board_type_t::kv133, {1, 5}), -1);
    EXPECT_EQ(kvu::position_dac_polarity(board_type_t::kv143, {1, 5}, channel_t::a), 1);
    EXPECT_EQ(kvu::offset_dac_polarity(board_type_t::kv113, rev0), 0);
    EXPECT_EQ(kvu::offset_dac_polarity(board_type_t::kv107, rev0), -1);
    EXPECT_EQ(kvu::position_dac_polarity(board_type_t::kv130, rev0, channel_t::c), -1);
    EXPECT_EQ(kvu::offset_dac_polarity(board_type_t::kv158, rev0), 1);
}

TEST(BoardCapabilities, GenerationFollowsTheFpgaVersion)
{
    // The major number is compared first: 6.99 is still below 7.0 and stays in generation 2,
    // however large the minor number is.
    for (int t : {31, 40, 41}) {
        EXPECT_EQ(kvu::get_generation(bt(t), {7, 0}), 4);
        EXPECT_EQ(kvu::get_generation(bt(t), {6, 99}), 2);
    }
    // This model has its own step, between 4.9 and 5.0, so the threshold belongs to the type and
    // is not shared by the generation.
    EXPECT_EQ(kvu::get_generation(board_type_t::kv150, {5, 0}), 4);
    EXPECT_EQ(kvu::get_generation(board_type_t::kv150, {4, 9}), 2);
    EXPECT_TRUE(kvu::is_early_generation(board_type_t::kv107, rev0));
    EXPECT_FALSE(kvu::is_early_generation(board_type_t::kv125, rev0));

    // Traditional mode together with bit 11, which is 0x800. The flag is what gets it refused in
    // generation 4: type 35, also generation 4, accepts traditional mode without flags below.
    const autodma_settings_t traditional_with_flag{{autodma_flag_t::bit_11}, autodma_mode_t::traditional};
    EXPECT_FALSE(kvu::acquisition_mode_supported(board_type_t::kv131, {7, 0}, traditional_with_flag));
    // Generation 2 runs NPT only with flag 0x800.
    EXPECT_FALSE(kvu::acquisition_mode_supported(board_type_t::kv131, {6, 0},
                                                 autodma_settings_t{{}, autodma_mode_t::npt}));
    EXPECT_FALSE(
        kvu::acquisition_mode_supported(board_type_t::kv131, {6, 0}, traditional_with_flag)); // generation 2
    EXPECT_TRUE(kvu::acquisition_mode_supported(board_type_t::kv135, rev0,
                                                autodma_settings_t{{}, autodma_mode_t::traditional}));
}

// The query has two overloads. The one that takes a bare mode judges the mode alone; the one that
// takes settings also weighs the flags, so the two can differ for the same board and mode.
TEST(BoardCapabilities, AcquisitionModesByGeneration)
{
    using M = autodma_mode_t;
    // Generations 0, 1, 2, 3, 4 in turn.
    const int types[] = {1, 7, 25, 32, 35};
    // Indexed like types: generations 1, 3 and 4 run traditional mode, 0 and 2 do not. Generation
    // 0 refuses the three other modes as well.
    const bool traditional[] = {false, true, false, true, true};
    for (int g = 0; g < 5; ++g) {
        const auto type = bt(types[g]);
        EXPECT_EQ(kvu::acquisition_mode_supported(type, rev0, M::traditional), traditional[g]) << g;
        for (M m : {M::continuous, M::npt, M::triggered_streaming})
            EXPECT_EQ(kvu::acquisition_mode_supported(type, rev0, m), g != 0) << g;
    }
    const autodma_settings_t npt_plain{{}, M::npt};
    const autodma_settings_t npt_flag{{autodma_flag_t::bit_11}, M::npt};
    // The loop above accepted bare NPT for this same type 25. As settings without bit 11 it is
    // refused, and with the bit it is accepted.
    EXPECT_FALSE(kvu::acquisition_mode_supported(bt(25), rev0, npt_plain));
    EXPECT_TRUE(kvu::acquisition_mode_supported(bt(25), rev0, npt_flag));
    EXPECT_TRUE(kvu::acquisition_mode_supported(bt(35), rev0, npt_plain));
    // Generation 3 accepts continuous as a bare mode, but not as settings with an empty flag set.
    EXPECT_FALSE(kvu::acquisition_mode_supported(bt(32), rev0, autodma_settings_t{{}, M::continuous}));
    EXPECT_TRUE(
        kvu::acquisition_mode_supported(bt(25), rev0, autodma_settings_t{{}, M::triggered_streaming}));

    // 0x300 contains the NPT value 0x200 but is no mode itself, and 0x800 is a flag bit. Both
    // throw instead of answering false, so a caller can tell a bad argument from an unsupported
    // mode.
    expect_runtime_error([] { kvu::acquisition_mode_supported(bt(25), rev0, static_cast<M>(0x300)); },
                         "acquisition_mode_supported called with invalid mode");
    expect_runtime_error([] { kvu::acquisition_mode_supported(bt(25), rev0, static_cast<M>(0x800)); },
                         "acquisition_mode_supported called with invalid mode");
    // The message names get_generation because the mode query looks up the generation, and that
    // lookup refuses type 0.
    expect_runtime_error([] { kvu::acquisition_mode_supported(bt(0), rev0, M::npt); },
                         "Invalid board type in kvu::get_generation");
}

// The bool argument selects the alternate table of a model. It can replace a list, extend it or
// empty it, depending on the type.
TEST(BoardCapabilities, InputRangeTablesWithTheAlternateFlagAndRevision)
{
    const auto kv126 = board_type_t::kv126;
    // With the flag this model loses its 1 MOhm ranges altogether and keeps a single range at 50
    // Ohm.
    EXPECT_TRUE(kvu::supported_input_ranges(kv126, impedance_t::ohm_1M, true, rev0).empty());
    EXPECT_EQ(kvu::supported_input_ranges(kv126, impedance_t::ohm_1M, false, rev0),
              ranges({2, 5, 6, 7, 10, 11, 12, 15}));
    EXPECT_EQ(kvu::supported_input_ranges(kv126, impedance_t::ohm_50, true, rev0), ranges({8}));

    // Here the flag adds range 48 between 6 and 7. The comparison depends on order, so appending
    // it at the end would fail.
    EXPECT_EQ(kvu::supported_input_ranges(bt(16), impedance_t::ohm_50, true, rev0),
              ranges({5, 6, 48, 7, 10, 11, 12}));
    EXPECT_EQ(kvu::supported_input_ranges(bt(22), impedance_t::ohm_50, true, rev0), ranges({6}));
    EXPECT_EQ(kvu::supported_input_ranges(bt(22), impedance_t::ohm_50, false, rev0), ranges({33}));
    EXPECT_EQ(kvu::supported_input_ranges(bt(13), impedance_t::ohm_50, true, rev0), ranges({8}));

    // Type 30 gains a second range at revision 1.4: 1.3 gives {10} and 1.4 gives {10, 60}. With
    // the flag, 1.4 gives {8, 58}.
    EXPECT_EQ(kvu::supported_input_ranges(bt(30), impedance_t::ohm_50, false, {1, 3}), ranges({10}));
    EXPECT_EQ(kvu::supported_input_ranges(bt(30), impedance_t::ohm_50, false, {1, 4}), ranges({10, 60}));
    EXPECT_EQ(kvu::supported_input_ranges(bt(30), impedance_t::ohm_50, true, {1, 4}), ranges({8, 58}));
    // back() needs a list that is not empty, so this line relies on type 37 having 1 MOhm ranges
    // at revision 1.3.
    EXPECT_EQ(kvu::supported_input_ranges(bt(37), impedance_t::ohm_1M, false, {1, 3}).back(),
              input_range_t::uncalibrated_pm_750mV);
    EXPECT_EQ(kvu::supported_input_ranges(bt(37), impedance_t::ohm_50, false, {1, 2}).size(), 12u);

    // The only impedance in this table is 100 Ohm. The size is asserted first, at() would throw if
    // the key were another one, and asking for 50 Ohm must give an empty list.
    const auto kv151 = kvu::input_range_table(board_type_t::kv151, false, rev0);
    ASSERT_EQ(kv151.size(), 1u);
    EXPECT_EQ(kv151.at(impedance_t::ohm_100), ranges({10}));
    EXPECT_TRUE(kvu::supported_input_ranges(board_type_t::kv151, impedance_t::ohm_50, false, rev0).empty());
    EXPECT_TRUE(kvu::input_range_table(bt(12), true, rev0).empty());

    // Both uncalibrated values count as uncalibrated, the one with a stated span of 750 mV
    // included.
    EXPECT_FALSE(kvu::is_calibrated_input_range(input_range_t::uncalibrated));
    EXPECT_FALSE(kvu::is_calibrated_input_range(input_range_t::uncalibrated_pm_750mV));
    EXPECT_TRUE(kvu::is_calibrated_input_range(input_range_t::pm_560mV));
}

// Most checks come in pairs around a step, with the last version below it and the first one at it,
// so that an off-by-one in a comparison shows up. A version of 99.0 shows that no later version
// changes the answer.
TEST(BoardCapabilities, VersionSteps)
{
    const auto kv127 = board_type_t::kv127;
    // Two steps for one model: nothing below 26.2, 8176 samples from 26.2, and 16352 from 35.5.
    EXPECT_EQ(kvu::max_pretrigger_samples(kv127, {35, 4}), 8176u);
    EXPECT_EQ(kvu::max_pretrigger_samples(kv127, {35, 5}), 16352u);
    EXPECT_EQ(kvu::max_pretrigger_samples(kv127, {26, 1}), 0u);
    EXPECT_EQ(kvu::max_pretrigger_samples(kv127, {26, 2}), 8176u);

    // Type 14 follows the board revision, the last argument: FPGA 99.0 does not help at revision
    // 14.7, while 14.8 is enough with FPGA 0.0.
    EXPECT_EQ(kvu::supported_external_trigger_ranges(bt(14), {99, 0}, {14, 7}), trig({0}));
    EXPECT_EQ(kvu::supported_external_trigger_ranges(bt(14), rev0, {14, 8}), trig({0, 2}));
    // Type 16 is the other way round: the FPGA version decides, and revision 99.0 changes nothing.
    EXPECT_EQ(kvu::supported_external_trigger_ranges(bt(16), {1, 1}, {99, 0}), trig({0}));
    EXPECT_EQ(kvu::supported_external_trigger_ranges(bt(16), {1, 2}, rev0), trig({0, 2}));
    // At the same step, 1.2, type 22 loses range 0 where type 16 gains range 2.
    EXPECT_EQ(kvu::supported_external_trigger_ranges(bt(22), {1, 1}, rev0), trig({0, 2}));
    EXPECT_EQ(kvu::supported_external_trigger_ranges(bt(22), {1, 2}, rev0), trig({2}));

    EXPECT_FALSE(kvu::supports_sample_packing(bt(16), {4, 14}));
    EXPECT_TRUE(kvu::supports_sample_packing(bt(16), {4, 15}));
    EXPECT_FALSE(kvu::supports_sample_packing(bt(16), {4, 2})); // 4.2 is below 4.15
    EXPECT_TRUE(kvu::supports_sample_packing(bt(50), rev0));
    // The two packing questions are independent: type 50 packs samples at version 0.0 but has no
    // pack mode 2 even at 99.0.
    EXPECT_FALSE(kvu::supports_pack_mode_2(bt(50), {99, 0}));
    EXPECT_TRUE(kvu::supports_pack_mode_2(bt(43), {16, 5}));

    // For type 1 the size decides and the limit itself is excluded: 1048576 is refused and 1048577
    // accepted.
    EXPECT_FALSE(kvu::supports_dual_port_memory(bt(1), rev0, 1048576));
    EXPECT_TRUE(kvu::supports_dual_port_memory(bt(1), rev0, 1048577));
    // For type 13 the FPGA version decides and the size does not: 34.12 fails with 1 << 30, while
    // 34.13 passes with 0.
    EXPECT_FALSE(kvu::supports_dual_port_memory(bt(13), {34, 12}, 1 << 30));
    EXPECT_TRUE(kvu::supports_dual_port_memory(bt(13), {34, 13}, 0));
    EXPECT_TRUE(kvu::supports_dual_port_memory(bt(22), rev0, 0));
    EXPECT_FALSE(kvu::supports_dual_port_memory(bt(4), {99, 0}, 1 << 30));

    EXPECT_FALSE(kvu::supports_footers(bt(30), {3, 13}));
    EXPECT_TRUE(kvu::supports_footers(bt(30), {3, 14}));
    EXPECT_TRUE(kvu::supports_footers(bt(44), rev0));
    EXPECT_FALSE(kvu::supports_footers(bt(12), {99, 0}));

    // Type 55 loses this capability at 10.0, the version that moves it to generation 4. Type 39
    // goes the other way and gains it at 28.0.
    EXPECT_TRUE(kvu::has_capability_10000072(bt(55), {9, 9}));
    EXPECT_FALSE(kvu::has_capability_10000072(bt(55), {10, 0}));
    EXPECT_TRUE(kvu::has_capability_10000072(bt(46), {99, 0}));
    EXPECT_TRUE(kvu::has_capability_10000072(bt(39), {28, 0}));
    EXPECT_FALSE(kvu::has_capability_10000072(bt(39), {27, 9}));

    // Type 7 needs 40.0, type 8 needs no version at all, and type 23 is refused even at 99.0.
    EXPECT_FALSE(kvu::supports_data_format_selection(bt(7), {39, 9}));
    EXPECT_TRUE(kvu::supports_data_format_selection(bt(7), {40, 0}));
    EXPECT_TRUE(kvu::supports_data_format_selection(bt(8), rev0));
    EXPECT_FALSE(kvu::supports_data_format_selection(bt(23), {99, 0}));

    // Triples are compared part by part, so 5.9.19 and 5.9.20 differ only in the last number. Type
    // 50 is refused at 6.0.0, where type 58 is accepted.
    EXPECT_FALSE(kvu::has_des_parameter(bt(25), {5, 9, 19}));
    EXPECT_TRUE(kvu::has_des_parameter(bt(25), {5, 9, 20}));
    EXPECT_TRUE(kvu::has_des_parameter(bt(58), {6, 0, 0}));
    EXPECT_FALSE(kvu::has_des_parameter(bt(50), {6, 0, 0}));

    // 7.1.99 is below 7.2.0: the second part outweighs any value of the third.
    EXPECT_FALSE(kvu::has_calibration_database(bt(29), {7, 1, 99}));
    EXPECT_TRUE(kvu::has_calibration_database(bt(29), {7, 2, 0}));
    EXPECT_FALSE(kvu::has_calibration_database(bt(42), {99, 0, 0}));
    EXPECT_TRUE(kvu::has_calibration_database(bt(12), version_triple_t{}));
}

// Three ways to an answer: type 29 needs neither option nor revision, type 35 needs the option,
// and type 51 goes by revision 1.2, where the option does not make up for 1.1. Type 25 is refused
// even with the option.
TEST(BoardCapabilities, DualEdgeSampling)
{
    const board_option_set_t none;
    const board_option_set_t des{low_option_t::dual_edge_sampling};
    EXPECT_TRUE(kvu::supports_dual_edge_sampling(bt(29), none, rev0));
    EXPECT_FALSE(kvu::supports_dual_edge_sampling(bt(35), none, rev0));
    EXPECT_TRUE(kvu::supports_dual_edge_sampling(bt(35), des, rev0));
    EXPECT_FALSE(kvu::supports_dual_edge_sampling(bt(51), des, {1, 1}));
    EXPECT_TRUE(kvu::supports_dual_edge_sampling(bt(51), none, {1, 2}));
    EXPECT_FALSE(kvu::supports_dual_edge_sampling(bt(25), des, rev0));
}

TEST(BoardCapabilities, SerialBasesAndPlainPredicates)
{
    EXPECT_EQ(kvu::serial_number_base(bt(1)), 100000u);
    EXPECT_EQ(kvu::serial_number_base(bt(30)), 820000u);
    // A base of 0 means that the model has none; type 50 is a valid model and still answers 0.
    EXPECT_EQ(kvu::serial_number_base(bt(50)), 0u);
    EXPECT_EQ(kvu::serial_number_base(bt(58)), 750000u);
    // Several checks here take neighbouring type numbers, 37 and 38 or 23 and 24, to pin where a
    // list of types begins or ends.
    EXPECT_EQ(kvu::offset_dac_bits(bt(37)), 8);
    EXPECT_EQ(kvu::offset_dac_bits(bt(38)), 16);
    EXPECT_TRUE(kvu::has_coprocessor(bt(24)));
    EXPECT_FALSE(kvu::has_coprocessor(bt(23)));
    EXPECT_TRUE(kvu::has_ecc(bt(26)));
    EXPECT_FALSE(kvu::supports_triggered_streaming(bt(28)));
    EXPECT_TRUE(kvu::supports_triggered_streaming(bt(29)));
    EXPECT_FALSE(kvu::supports_board_revision(bt(28)));
    EXPECT_TRUE(kvu::supports_board_revision(bt(11)));
    EXPECT_FALSE(kvu::supports_record_headers(bt(51)));
    EXPECT_TRUE(kvu::supports_record_headers(bt(49)));
    EXPECT_FALSE(kvu::supports_sample_interleave(bt(52)));
    EXPECT_TRUE(kvu::supports_oct_ignore_bad_clock(bt(44)));
    EXPECT_TRUE(kvu::has_bw_limit(bt(28)));
    EXPECT_TRUE(kvu::has_external_clock_level(bt(14)));
    EXPECT_FALSE(kvu::has_external_clock_level(bt(15)));
}

// The valid types run from 1 to 58, so 0 and 59 lie just outside and -1 is negative. Only the
// generation and trigger range queries throw for them. The others return a fallback, so their
// answers cannot be used to tell whether a type is valid.
TEST(BoardCapabilities, TypesOutsideTheModels)
{
    for (int t : {0, 59, -1}) {
        const auto type = bt(t);
        expect_runtime_error([&] { kvu::get_generation(type, rev0); },
                             "Invalid board type in kvu::get_generation");
        // Reports get_generation in its text because it asks that function for the generation and
        // lets the error pass.
        expect_runtime_error([&] { kvu::is_early_generation(type, rev0); },
                             "Invalid board type in kvu::get_generation");
        expect_runtime_error([&] { kvu::supported_external_trigger_ranges(type, rev0, rev0); },
                             "Invalid board type in kvu::supported_external_trigger_ranges");
        EXPECT_TRUE(kvu::supported_channels(type).empty());
        EXPECT_EQ(kvu::channel_count(type), 0);
        EXPECT_EQ(kvu::bits_per_sample(type), 0);
        // PCIe, both AC and DC, 16 offset bits and polarity 1 are fallbacks that look like real
        // answers.
        EXPECT_EQ(kvu::get_bus_type(type), bus_type_t::pcie);
        // The extra parentheses below keep the macro from splitting its argument at the comma
        // inside the braces.
        EXPECT_EQ(kvu::supported_couplings(type, rev0),
                  (std::set<coupling_t>{coupling_t::ac, coupling_t::dc}));
        EXPECT_TRUE(kvu::input_range_table(type, false, rev0).empty());
        EXPECT_TRUE(kvu::supported_input_ranges(type, impedance_t::ohm_50, false, rev0).empty());
        EXPECT_EQ(kvu::serial_number_base(type), 0u);
        EXPECT_EQ(kvu::max_pretrigger_samples(type, {99, 0}), 0u);
        EXPECT_EQ(kvu::offset_dac_bits(type), 16);
        EXPECT_EQ(kvu::offset_dac_polarity(type, rev0), 1);
        EXPECT_FALSE(kvu::has_internal_sample_rates(type));
        EXPECT_FALSE(kvu::has_ecc(type));
        // For an unknown number these three queries answer true, while has_ecc answers false, so
        // the fallback differs from query to query.
        EXPECT_TRUE(kvu::supports_triggered_streaming(type));
        EXPECT_TRUE(kvu::has_calibration_database(type, {}));
        EXPECT_TRUE(kvu::supports_data_format_selection(type, {}));
    }
}

// Every model answers every question: no row of any table is left at a default by accident.
TEST(BoardCapabilities, EveryModelHasACompleteRow)
{
    // These sets name the models whose answer is meant to be blank. They are compared for
    // equality, so a listed model that gains a value fails the test just as an unlisted one that
    // lacks it.
    const std::set<int> no_internal_rates{4, 5, 6, 10, 23, 39};
    const std::set<int> no_external_clock{4, 5, 6, 10, 12, 23, 39};
    const std::set<int> no_ranges{4, 5, 6, 10, 12, 15, 23};
    const std::set<int> no_serial_base{4, 5, 6, 10, 23, 50};
    const std::set<int> no_resolution{4, 5, 6, 10, 23, 39};
    int clock_models = 0;
    for (board_type_t type : valid_board_types()) {
        const int t = static_cast<int>(type);
        SCOPED_TRACE(t);
        // The lowest and a very high version reach both ends of the version steps.
        for (version_pair_t fpga : {version_pair_t{0, 0}, version_pair_t{99, 99}}) {
            const int g = kvu::get_generation(type, fpga);
            EXPECT_GE(g, 0);
            EXPECT_LE(g, 4);
            EXPECT_NO_THROW(kvu::supported_external_trigger_ranges(type, fpga, fpga));
        }
        // Type 23 is the one model without channels.
        EXPECT_EQ(kvu::channel_count(type) == 0, t == 23);
        EXPECT_FALSE(kvu::supported_couplings(type, rev0).empty());
        EXPECT_EQ(kvu::input_range_table(type, false, rev0).empty(), no_ranges.count(t) == 1);
        // Both tables are read at revision 9.9. An impedance without ranges must be left out of
        // the table, not stored with an empty list.
        for (bool alt : {false, true})
            for (const auto& [impedance, list] : kvu::input_range_table(type, alt, {9, 9})) {
                EXPECT_FALSE(list.empty());
                // to_c throws for a value outside the valid input ranges, so this catches a wrong
                // number in a table.
                for (input_range_t r : list)
                    EXPECT_NO_THROW(to_c(r));
            }
        EXPECT_EQ(kvu::serial_number_base(type) == 0, no_serial_base.count(t) == 1);
        EXPECT_EQ(kvu::bits_per_sample(type) == 0, no_resolution.count(t) == 1);
        EXPECT_EQ(kvu::has_internal_sample_rates(type), no_internal_rates.count(t) == 0);

        const auto cal = kvu::calibration_sample_rate_id(type);
        // Holds for models without internal rates too: the calibration rate must be an ID with a
        // known frequency.
        EXPECT_TRUE(sample_rate_frequency(cal).has_value());
        if (kvu::has_internal_sample_rates(type)) {
            // Rates may depend on the channel count and the options, so four combinations are
            // asked, with and without option bit 0x200.
            for (int channels : {1, 2})
                for (const auto& options : {board_option_set_t{}, options_from_bits(0x200)}) {
                    const auto rates = kvu::supported_internal_sample_rates(type, channels, options, {9, 9});
                    EXPECT_FALSE(rates.empty());
                    for (sample_rate_id_t id : rates)
                        EXPECT_NO_THROW(to_c(id));
                }
        } else {
            // A model without internal rates throws here; an empty list would fail the test.
            EXPECT_THROW(kvu::supported_internal_sample_rates(type, 1, {}, rev0), std::runtime_error);
        }
        if (no_external_clock.count(t)) {
            EXPECT_THROW(kvu::supported_external_clock_frequencies(type), std::runtime_error);
        } else {
            ++clock_models;
            const auto entries = kvu::supported_external_clock_frequencies(type);
            EXPECT_FALSE(entries.empty());
            for (const auto& e : entries) {
                // The entry holds the clock source as a raw value, so from_c serves as the check
                // that it is a valid one.
                EXPECT_NO_THROW(from_c<clock_source_t>(e.clock_source));
                EXPECT_LE(e.min_hz, e.max_hz);
            }
        }
    }
    // 58 models less the 7 in no_external_clock leave 51. The count also fails if
    // valid_board_types() returns too few types, which the loop alone would not notice.
    EXPECT_EQ(clock_models, 51);
}
