/*
 * Walks a series of test frequencies one point at a time. The constructor settles the first point
 * or the end state, Next derives the following point from the current one, and both leave the
 * comparison with the end limit to CheckEnd. Span and Frequencies drive the same walk, so a count
 * taken beforehand agrees with the points visited later.
 */
#include "calibration/engine/FrequencyGrid.h"

#include "core/Tchar_exception.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>

CFrequencyGrid::CFrequencyGrid(double start, double end, const FrequencyGridRule& rule)
    : m_rule(rule), m_end(end), m_frequency(start)
{
    if (!m_rule.filters.empty()) {
        const auto& filters = m_rule.filters;
        const auto first = std::find_if(filters.begin(), filters.end(), [start](const CALIBRATOR_FILTER& f) {
            return f.type == 2 && f.frequency1 >= start;
        });
        if (first == filters.end()) {
            m_atEnd = true;
            return;
        }
        m_filter = static_cast<std::int32_t>(first - filters.begin());
        m_frequency = first->frequency1;
    } else if (!m_rule.AddsSteps() && !(start > 0.0) && start <= end) {
        // 0 x 2 stays 0, and a negative start only falls further.
        throw Tchar_exception(platform::Format("Lower frequency limit %g Hz is not above 0 Hz.", start));
    }
    CheckEnd();
}

void CFrequencyGrid::CheckEnd()
{
    // Negated so that a NaN frequency or limit ends the walk instead of letting it run on.
    if (!(m_frequency <= m_end))
        m_atEnd = true;
}

void CFrequencyGrid::Next()
{
    if (m_atEnd)
        return;
    const double f = m_frequency;
    double next = 0.0;
    if (!m_rule.filters.empty()) {
        // The position moves on before the bounds test, and m_atEnd then blocks further calls, so
        // it cannot run past the list size.
        if (static_cast<std::size_t>(++m_filter) >= m_rule.filters.size()) {
            m_atEnd = true;
            return;
        }
        next = m_rule.filters[static_cast<std::size_t>(m_filter)].frequency1;
    } else if (m_rule.AddsSteps()) {
        next = f + m_rule.customStep;
    } else {
        // From a start of 10, steps 0, 1 and 2 give 20, 50 and 100; step 3 doubles again.
        next = m_step % 3 == 1 ? f * 2.5 : f * 2.0;
    }
    ++m_step;
    const double high = m_rule.bandwidthHigh;
    // At 20 with a limit of 25, the computed 50 becomes 25. m_step has already advanced, so the
    // next factor is 2 and the grid returns to 50. The strict comparisons keep a limit that is
    // already a grid point from appearing twice.
    if (m_rule.filters.empty() && f < high && high < next)
        next = high;
    m_frequency = next;
    CheckEnd();
}

FrequencyGridSpan CFrequencyGrid::Span(double start, double end, const FrequencyGridRule& rule)
{
    FrequencyGridSpan span;
    for (CFrequencyGrid grid(start, end, rule); !grid.AtEnd(); grid.Next()) {
        ++span.count;
        span.last = grid.Frequency();
    }
    return span;
}

std::vector<double> CFrequencyGrid::Frequencies(double start, double end, const FrequencyGridRule& rule)
{
    std::vector<double> frequencies;
    for (CFrequencyGrid grid(start, end, rule); !grid.AtEnd(); grid.Next())
        frequencies.push_back(grid.Frequency());
    return frequencies;
}

double NyquistGuardedFrequency(double frequency, double previous, double sampleRate, double offsetPercent,
                               bool& moved)
{
    moved = false;
    const double nyquist = sampleRate / 2.0;
    if (!(nyquist > 0.0))
        return frequency;
    const double multiple = std::round(frequency / nyquist) * nyquist;
    const double offset = frequency * offsetPercent / 100.0;
    // At a rate of 100 MHz, a frequency of 50 MHz after 20 MHz with 1 percent gives min(15, 0.5),
    // so 49.5 MHz is applied.
    if (offset > std::fabs(frequency - multiple) && previous > 0.0) {
        moved = true;
        return multiple - std::min((frequency - previous) / 2.0, offset);
    }
    return frequency;
}
