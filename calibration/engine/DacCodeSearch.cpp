#include "calibration/engine/DacCodeSearch.h"

#include "core/LogFile.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

int Sign(double value)
{
    return value < 0.0 ? -1 : 1;
}

std::int32_t MidScale(const DacCodeRange& range)
{
    return range.bits > 0 && range.bits < 32 ? std::int32_t{1} << (range.bits - 1) : range.max / 2;
}

std::int32_t PowerOfTwo(std::int32_t exponent)
{
    return exponent >= 0 && exponent < 31 ? std::int32_t{1} << exponent : 1;
}

// Where a search goes from a reading: the code to measure next, the code found, or the edge of
// the codes it left a second time.
struct SearchStep
{
    enum Kind
    {
        kMeasure,
        kFound,
        kLeftCodes
    } kind;
    std::int32_t code;
};

// The reading memory every search shares: the first reading after a (re)start, the previous
// one, and the interpolated jumps made so far.
class SearchScheme
{
public:
    SearchScheme(const CodeSearchRules& rules, const DacCodeRange& range) : m_rules(rules), m_range(range) {}

    bool IsFirst() const { return m_first; }
    void Restart() { m_first = true; }
    // On the first exit from the codes (exits counts them) the search starts again at mid-scale
    // with a new first reading; none after it.
    std::optional<std::int32_t> RestartAtMidScale(int& exits)
    {
        if (++exits != 1)
            return std::nullopt;
        Restart();
        return MidScale(m_range);
    }
    // The step every search takes on a reading's error: a sign change ends it at the code of the
    // smaller error; else an interpolated jump, else step codes against the error's sign; a step
    // off the codes restarts at mid-scale the first time and ends at the edge it left the next.
    SearchStep Next(std::int32_t code, double error, std::int32_t step, int& exits, const char* jumpTrace)
    {
        if (SignChanged(error))
            return {SearchStep::kFound, BetterCode(code, error)};
        Remember(code, error);
        if (const std::optional<std::int32_t> jump = Jump(code, error, jumpTrace))
            return {SearchStep::kMeasure, *jump};
        const std::int32_t next = error >= 0.0 ? code - step : code + step;
        if (next >= 0 && next <= m_range.max)
            return {SearchStep::kMeasure, next};
        if (const std::optional<std::int32_t> mid = RestartAtMidScale(exits))
            return {SearchStep::kMeasure, *mid};
        return {SearchStep::kLeftCodes, next < 0 ? 0 : m_range.max};
    }

private:
    // A reading whose sign differs from the previous one's (never the first after a restart).
    bool SignChanged(double error) const { return !m_first && Sign(error) != Sign(m_previousError); }
    // The code of the smaller error of the last two readings.
    std::int32_t BetterCode(std::int32_t code, double error) const
    {
        return std::fabs(error) > std::fabs(m_previousError) ? m_previousCode : code;
    }
    void Remember(std::int32_t code, double error)
    {
        if (m_first) {
            m_firstCode = code;
            m_firstError = error;
            m_first = false;
        }
        m_previousCode = code;
        m_previousError = error;
    }
    // The interpolated code toward zero error, when the rules allow a jump from here.
    std::optional<std::int32_t> Jump(std::int32_t code, double error, const char* traceFormat)
    {
        if (!m_rules.interpolation || m_jumps >= m_rules.jumpLimit)
            return std::nullopt;
        const std::int32_t codes = code - m_firstCode;
        const double errors = error - m_firstError;
        if (std::abs(codes) <= m_rules.minimumJump || std::fabs(errors) <= 0.1)
            return std::nullopt;
        const double slope = errors / codes;
        if (slope == 0.0)
            return std::nullopt;
        const double largest = std::ldexp(1.0, m_range.bits) / std::max(m_rules.jumpLimit, 1);
        const double jump = std::clamp(error * m_rules.damping / slope, -largest, largest);
        const auto next = static_cast<std::int32_t>(
            std::clamp(static_cast<double>(code) - std::trunc(jump), 0.0, static_cast<double>(m_range.max)));
        if (std::abs(next - code) <= m_rules.minimumJump)
            return std::nullopt;
        if (m_rules.trace)
            LogPrintf(traceFormat, next);
        ++m_jumps;
        m_first = true;
        return next;
    }

    const CodeSearchRules& m_rules;
    const DacCodeRange& m_range;
    bool m_first = true;
    std::int32_t m_firstCode = 0;
    double m_firstError = 0.0;
    std::int32_t m_previousCode = 0;
    double m_previousError = 1e9;
    std::int32_t m_jumps = 0;
};

CodeSearchResult Found(std::int32_t code, const DacCodeRange& range, const CodeSearchRules& rules)
{
    return {code, true, false, CodeNearEnd(code, range.max, rules.warningPercent)};
}

// The end of a search that left its codes a second time at edge, with the last error: it
// passes at the edge while the error is below half the tolerance, else logs failure and passes
// only below the tolerance; the correction flag either way.
CodeSearchResult LeftTwice(std::int32_t start, std::int32_t edge, double error, double tolerance,
                           const char* failure)
{
    if (std::fabs(error) < tolerance / 2.0)
        return {edge, true, true, false};
    LogPrintf("%s", failure);
    if (std::fabs(error) < tolerance)
        return {edge, true, true, false};
    return {start, false, true, false};
}

// The search of the null-offset and offset DACs: steps of step codes against the error's sign,
// first exits restart at mid-scale. withinOnePercent ends at once on a reading within 1 %.
CodeSearchResult SearchLevelCode(const CodeSearchRules& rules, const DacCodeRange& range, std::int32_t step,
                                 std::int32_t start, double halfSpan, double tolerance, bool withinOnePercent,
                                 const char* readingTrace, const char* jumpTrace, const char* failure,
                                 const std::function<double(std::int32_t)>& measure)
{
    SearchScheme scheme(rules, range);
    if (step == 0) // a DAC that does not move the signal has nothing to search
        return {start, false, true, false};
    std::int32_t code = start;
    int exits = 0;
    for (;;) {
        const double volts = measure(code);
        const double error = halfSpan != 0.0 ? volts * 100.0 / halfSpan : 0.0;
        if (rules.trace)
            LogPrintf(readingTrace, code, error, volts);
        if (!scheme.IsFirst() && withinOnePercent && std::fabs(error) <= 1.0)
            return {code, true, false, false};
        const SearchStep next = scheme.Next(code, error, step, exits, jumpTrace);
        if (next.kind == SearchStep::kFound)
            return Found(next.code, range, rules);
        if (next.kind == SearchStep::kLeftCodes)
            return LeftTwice(start, next.code, error, tolerance, failure);
        code = next.code;
    }
}

} // namespace

DacCodeRange DacCodeRangeOfBits(std::int32_t bits, std::int32_t direction)
{
    const std::int32_t max = bits > 0 && bits < 31 ? (std::int32_t{1} << bits) - 1 : 0;
    return {bits, max, direction};
}

DacCodeRange DacCodeRangeOfMaximum(std::int32_t maximum)
{
    std::int32_t bits = 0;
    for (auto m = static_cast<std::uint32_t>(std::max(maximum, 0)); m != 0; m >>= 1)
        ++bits;
    return {bits, maximum, 1};
}

bool CodeNearEnd(std::int32_t code, std::int32_t max, double warningPercent)
{
    if (max <= 0)
        return false;
    const double w = code * 100.0 / max;
    return code < max / 2 ? warningPercent > w : warningPercent > 100.0 - w;
}

CodeSearchResult SearchNullOffsetCode(const CodeSearchRules& rules, const DacCodeRange& range, int phase,
                                      std::int32_t start, double halfSpan, double tolerance,
                                      const std::function<double(std::int32_t)>& measure)
{
    const std::int32_t step = range.direction * PowerOfTwo(phase == 0 ? range.bits / 2 : range.bits / 4);
    return SearchLevelCode(rules, range, step, start, halfSpan, tolerance, true,
                           "null offset = %d lsb error = %.2lf  volts = %.4lfV",
                           "--> jump to null offset = %d", "[1178] Input offset calibration failed", measure);
}

CodeSearchResult SearchOffsetCode(const CodeSearchRules& rules, const DacCodeRange& range, std::int32_t start,
                                  double halfSpan, double tolerance,
                                  const std::function<double(std::int32_t)>& measure)
{
    const std::int32_t step = range.direction * (range.bits > 8 ? PowerOfTwo(range.bits / 4) : 1);
    return SearchLevelCode(rules, range, step, start, halfSpan, tolerance, false, "offset = %d error = %.2lf",
                           "--> jump to offset = %d", "[870] Offset calibration failed", measure);
}

CodeSearchResult SearchPositionCode(const CodeSearchRules& rules, const DacCodeRange& range, int phase,
                                    std::int32_t start, double expected, double span, double tolerance,
                                    const std::function<double(std::int32_t)>& measure)
{
    const std::int32_t magnitude =
        range.bits > 8 ? PowerOfTwo(phase == 0 ? range.bits / 2 : range.bits / 4) : (phase == 0 ? 8 : 1);
    const std::int32_t step = range.direction * magnitude;
    if (step == 0)
        return {start, false, true, false};
    const double bound = 0.98 * span;
    SearchScheme scheme(rules, range);
    std::int32_t code = start;
    int exits = phase == 0 ? 0 : 1; // in the fine phase the first exit is the last
    int endRestarts = 0;
    std::int32_t moves = 32; // the clipped readings' move, in steps
    int lastMove = 0;
    for (;;) {
        const double mean = measure(code);
        if (mean < -bound || mean > bound) {
            const bool low = mean < -bound;
            if (rules.trace)
                LogPrintf(low ? "position %d reading %g LOW" : "position %d reading %g HIGH", code, mean);
            const int move = low ? 1 : -1;
            if (lastMove != 0 && move != lastMove)
                --moves;
            lastMove = move;
            if (moves <= 0) {
                LogPrintf("[1018] Position calibration failed");
                return {start, false, false, false};
            }
            const std::int32_t next = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(code + std::int64_t{move} * moves * step, 0, range.max));
            if (next == code) { // already at the end the move heads for
                if (const std::optional<std::int32_t> mid = scheme.RestartAtMidScale(endRestarts)) {
                    code = *mid;
                    continue;
                }
                LogPrintf("[865] Position calibration failed");
                return {start, false, true, false};
            }
            code = next;
            scheme.Restart();
            continue;
        }
        const double error = span != 0.0 ? (mean - expected) * 100.0 / span : 0.0;
        if (rules.trace)
            LogPrintf("position = %d error %lf", code, error);
        moves = 32;
        lastMove = 0;
        const SearchStep next = scheme.Next(code, error, step, exits, "--> jump to position = %d");
        if (next.kind == SearchStep::kFound)
            return Found(next.code, range, rules);
        if (next.kind == SearchStep::kLeftCodes)
            return LeftTwice(start, next.code, error, tolerance, "[866] Position calibration failed");
        code = next.code;
    }
}

CodeSearchResult SearchGainCode(const CodeSearchRules& rules, const DacCodeRange& range,
                                const GainSearchSetup& setup, std::int32_t start,
                                const std::function<GainReading(std::int32_t)>& measure)
{
    const bool sine = setup.mode == 0;
    const double lower = -setup.signalLimit * setup.span;
    const double upper = setup.signalLimit * setup.span;
    const double expectedRms = setup.level / std::sqrt(2.0);
    const double rmsScale = setup.span / std::sqrt(2.0);
    bool coarse = range.bits > 8;
    const auto stepOf = [&] {
        if (range.bits <= 8)
            return range.direction;
        return range.direction * PowerOfTwo(coarse ? range.bits / 2 : range.bits / 4);
    };
    std::int32_t step = stepOf();
    if (step == 0)
        return {start, false, true, false};
    SearchScheme scheme(rules, range);
    std::int32_t code = start;
    int passes = 0;
    const auto toFine = [&](std::int32_t from) {
        coarse = false;
        step = stepOf();
        code = from;
        passes = 0;
        scheme.Restart();
    };
    for (;;) {
        const GainReading reading = measure(code);
        if (!reading.valid)
            return {start, false, false, false};
        const bool lowBroken = reading.low < lower;
        const bool highBroken = reading.high > upper;
        if (lowBroken || highBroken) {
            if (rules.trace) {
                if (lowBroken)
                    LogPrintf(sine ? "gain %d signal exceeds low level %g" : "gain %d too low %g", code,
                              reading.low);
                if (highBroken)
                    LogPrintf(sine ? "gain %d signal exceeds high level %g" : "gain %d too high %g", code,
                              reading.high);
            }
            if (code > 0 && code < range.max && (sine || !(lowBroken && highBroken))) {
                const std::int64_t move =
                    !sine && lowBroken && !highBroken ? 32 * std::int64_t{step} : -32 * std::int64_t{step};
                code = static_cast<std::int32_t>(std::clamp<std::int64_t>(code + move, 0, range.max));
                scheme.Restart();
                continue;
            }
            if (const std::optional<std::int32_t> mid = scheme.RestartAtMidScale(passes)) {
                code = *mid;
                continue;
            }
            LogPrintf("[868] Gain calibration failed");
            return {start, false, true, false};
        }
        double error = 0.0;
        if (sine) {
            error = (reading.rms - expectedRms) * 100.0 / rmsScale;
            if (rules.trace)
                LogPrintf("gain = %d error = %.2lf %% reading = %g Vrms ", code, error, reading.rms);
        } else {
            double spanRead = reading.high - reading.low;
            if (setup.bipolar)
                spanRead /= 2.0;
            error = setup.span != 0.0 ? (spanRead - setup.level) * 100.0 / setup.span : 0.0;
            if (rules.trace)
                LogPrintf("gain = %d error = %.2lf reading = %3lfV ", code, error, spanRead);
        }
        const SearchStep next = scheme.Next(code, error, step, passes, "--> jump to gain = %d");
        if (next.kind == SearchStep::kMeasure) {
            code = next.code;
            continue;
        }
        // The coarse phase hands what it found, or an edge it passes at, to the fine phase.
        if (coarse && (next.kind == SearchStep::kFound || std::fabs(error) < setup.tolerance / 2.0)) {
            toFine(next.code);
            continue;
        }
        if (next.kind == SearchStep::kFound)
            return Found(next.code, range, rules);
        return LeftTwice(start, next.code, error, setup.tolerance, "[1372] Gain calibration failed");
    }
}
