/*
 * Checks how the highest sample rate and the usable input ranges are chosen for a board model. The
 * tests work out the expected lists from the kvx capability functions and compare them with what
 * the helpers return for a TestBoard of that model. Both lists follow the driver's own order, on
 * which the rate checks rely when they take the first entry as the lowest rate and the last as the
 * highest.
 */
#include "calibration/engine/MeasurementHelpers.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/Electrical.h"
#include "kvx/SampleRateCapabilities.h"
#include "tests/support/TestBoard.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using korvel::test::TestBoard;

namespace {

// The model's rates for all its channels, in the driver's list order.
std::vector<double> ModelRates(TestBoard& board)
{
    const auto supported = kvu::supported_internal_sample_rates(
        static_cast<kvx::board_type_t>(board.GetBoardType()), board.GetChannelCount(),
        board.GetBoardOptions(), board.GetBoardRevision());
    std::vector<double> hz;
    // Walks the full id list rather than the supported set, so that the result has the driver's
    // order whatever order the set comes in.
    for (const auto id : kvx::valid_sample_rate_ids()) {
        if (std::find(supported.begin(), supported.end(), id) != supported.end()) {
            hz.push_back(kvx::sample_rate_frequency(id).value_or(0.0));
        }
    }
    return hz;
}

} // namespace

TEST(BoardRates, HighestSampleRateWithAndWithoutALimit)
{
    auto board = TestBoard::OfModel(13);
    const std::vector<double> rates = ModelRates(board);
    // Three rates at least, so that the middle one differs from both ends.
    ASSERT_GE(rates.size(), 3u);
    // A limit of 0 means no limit.
    EXPECT_EQ(HighestSampleRate(board, false, 0.0), rates.back());
    // A limit at a middle rate picks it; one below the lowest rate gives the lowest.
    const double middle = rates[rates.size() / 2];
    // Rates are in Hz but the limit is in MHz, hence the division by 1e6. The next line lies 1 kHz
    // above the rate and must still round down to it; dividing by 2e6 gives half the lowest rate.
    EXPECT_EQ(HighestSampleRate(board, false, middle / 1e6), middle);
    EXPECT_EQ(HighestSampleRate(board, false, middle / 1e6 + 1e-3), middle);
    EXPECT_EQ(HighestSampleRate(board, false, rates.front() / 2e6), rates.front());

    // A low-crosstalk board stays at or below its calibration clock.
    board.options.insert(kvx::board_option_t{kvx::low_option_t::low_crosstalk});
    const double clock = CalibrationClockFrequency(13, 0);
    const double low = HighestSampleRate(board, false, 0.0);
    EXPECT_LE(low, clock);

    // A model without any rates leaves nothing to choose from, and this must raise an error rather
    // than return 0.
    auto unknown = TestBoard::OfModel(77);
    try {
        HighestSampleRate(unknown, false, 0.0);
        ADD_FAILURE() << "a board without rates";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "Sampling rate is invalid.");
    }
}

TEST(BoardRates, RangesForChannelInListOrder)
{
    auto board = TestBoard::OfModel(13);
    const auto fifty = kvx::impedance_t(2);
    std::vector<kvx::input_range_t> expected;
    const auto supported =
        kvu::supported_input_ranges(kvx::board_type_t(13), fifty, false, board.GetBoardRevision());
    for (const auto r : kvx::valid_input_ranges()) {
        if (std::find(supported.begin(), supported.end(), r) != supported.end()) {
            expected.push_back(r);
        }
    }
    ASSERT_GE(expected.size(), 2u);
    // The fourth argument asks for all ranges, and the id after it is then ignored. When it is
    // false, only the range with that id is returned, or an empty list if none matches, as with
    // -5.
    EXPECT_EQ(RangesForChannel(board, fifty, false, true, 0), expected);
    const auto one = static_cast<std::int32_t>(kvx::to_c(expected[1]));
    EXPECT_EQ(RangesForChannel(board, fifty, false, false, one),
              std::vector<kvx::input_range_t>{expected[1]});
    EXPECT_TRUE(RangesForChannel(board, fifty, false, false, -5).empty());
    // An impedance the board does not allow gives nothing with the impedance-only flag.
    for (const auto z : kvx::valid_impedances()) {
        if (!board.AllowsImpedanceEnum(z)) {
            EXPECT_TRUE(RangesForChannel(board, z, true, true, 0).empty());
        }
    }
}
