/*
 * Works out the sample rate and clock source id from the master board's settings. ClockQueriesOf
 * wraps the board in a set of queries, and ChooseSampleRate uses them to try three sources in
 * order: external clock, internal PLL, then the list of fixed internal rates. The PLL frequency is
 * first fitted to what the board supports. Dual edge sampling doubles the rate for the first two
 * sources but not for the list.
 */
#include "mainwnd/SampleRateChoice.h"

#include "board/Board.h"
#include "core/BoardConfig.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

ClockQueries ClockQueriesOf(CBoard* board)
{
    ClockQueries q;
    if (!board)
        return q;
    q.boardPresent = true;
    // A failed lookup counts as having no internal rates, which also rules out the external clock
    // branch in ChooseSampleRate.
    try {
        q.hasInternalSampleRates =
            kvu::has_internal_sample_rates(static_cast<kvx::board_type_t>(board->GetBoardType()));
    } catch (const std::exception&) {
        q.hasInternalSampleRates = false;
    }
    q.selectableExtClockTypes = board->HasSelectableExternalClockTypes();
    // The callbacks keep the plain board pointer, so the queries must not be used after the board
    // is gone.
    q.pllRange = [board](double& lo, double& hi, bool& integers) {
        return board->GetExtClockRange(lo, hi, integers);
    };
    q.pllSupported = [board](std::int32_t mhz) { return board->IsPllSampleRateSupported(mhz); };
    q.rateIdSupported = [board](std::int32_t id) { return board->IsSampleRateIdSupported(id, 1); };
    return q;
}

std::int32_t ExternalClockSourceId(bool selectableTypes, std::int32_t extClockTypeId, bool dualEdge)
{
    if (!selectableTypes)
        return 2;
    switch (extClockTypeId) {
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 5;
    case 5:
        return dualEdge ? 14 : 8;
    case 6:
        return 9;
    case 7:
        return dualEdge ? 13 : 6;
    case 10:
        return 10;
    default:
        return 2;
    }
}

double ResolvePllFrequency(double mhz, const ClockQueries& board)
{
    double f = mhz;
    double lo = 0.0;
    double hi = 0.0;
    bool integers = false;
    const bool ranged = board.boardPresent && board.pllRange && board.pllRange(lo, hi, integers);
    // With no board or no range there is nothing to clamp to, and the asked frequency is returned
    // unchanged.
    if (!ranged)
        return f;
    f = f < lo ? lo : std::min(f, hi);
    if (integers)
        f = std::trunc(f);
    const auto n = static_cast<std::int32_t>(f);
    if (!board.pllSupported || board.pllSupported(n))
        return f;
    std::optional<std::int32_t> lower;
    std::optional<std::int32_t> upper;
    // Searches downwards and then upwards from n, staying on whole numbers inside the range, so
    // each search stops at the nearest supported value on its side.
    for (std::int32_t m = n - 1; m >= static_cast<std::int32_t>(std::ceil(lo)); --m)
        if (board.pllSupported(m)) {
            lower = m;
            break;
        }
    for (std::int32_t m = n + 1; m <= static_cast<std::int32_t>(std::floor(hi)); ++m)
        if (board.pllSupported(m)) {
            upper = m;
            break;
        }
    // A tie goes to the lower value: for 500 with 498 and 502 supported the result is 498, but
    // with 501 supported it is 501.
    if (upper && (!lower || *upper - n < n - *lower))
        return *upper;
    if (lower)
        return *lower;
    return f;
}

SampleRateChoice ChooseSampleRate(const CBoardConfig& master, bool fromScale, double secondsPerDivision,
                                  const ClockQueries& board)
{
    SampleRateChoice choice;
    const bool dualEdge = master.UseDualEdgeSampling;
    if (master.UseIntClockSource == 0 && board.hasInternalSampleRates) {
        // A decimation of 0 or less counts as 1. For example, 500 MHz with decimation 2 and dual
        // edge gives 500 MHz again.
        const double decimation = master.ExternalClockDecimation > 0 ? master.ExternalClockDecimation : 1;
        choice.rateHz = master.ExternalClockMHz * 1000000.0 / decimation * (dualEdge ? 2.0 : 1.0);
        choice.clockSourceId =
            ExternalClockSourceId(board.selectableExtClockTypes, master.ExtClockTypeId, dualEdge);
        return choice;
    }
    if (master.UseIntClkPll) {
        const double f = ResolvePllFrequency(master.IntPllFreq_mhz, board);
        choice.rateHz = f * 1000000.0 * (dualEdge ? 2.0 : 1.0);
        choice.clockSourceId = dualEdge ? 12 : 11;
        return choice;
    }

    // A record spans 10 divisions: 1000 samples at 1 microsecond per division ask for 100 MHz. A
    // scale of zero or less falls back to the configured internal clock.
    const double wanted = fromScale && secondsPerDivision > 0.0
                              ? static_cast<double>(master.SamplesPerRecord) / (10.0 * secondsPerDivision)
                              : master.InternalClockMHz * 1000000.0;
    // Ids without a fixed frequency sort first and can never be the choice.
    std::vector<double> supported;
    for (const kvx::sample_rate_id_t id : kvx::valid_sample_rate_ids()) {
        const std::optional<double> hz = kvx::sample_rate_frequency(id);
        if (!hz || !board.rateIdSupported || !board.rateIdSupported(static_cast<std::int32_t>(kvx::to_c(id))))
            continue;
        supported.push_back(*hz);
    }
    if (supported.empty())
        throw std::runtime_error("No supported sample rate for this board");
    std::sort(supported.begin(), supported.end());
    // Takes the slowest supported rate that is not below the wanted one, or the fastest if all are
    // below. From 50, 100 and 125 MHz, asking for 110 gives 125, and so does asking for 200. The
    // search relies on the sort above.
    const auto at = std::lower_bound(supported.begin(), supported.end(), wanted);
    choice.rateHz = at != supported.end() ? *at : supported.back();
    choice.clockSourceId = 1;
    return choice;
}
