/*
 * Computes the offset levels of an external trigger test, converts between levels and codes, and
 * searches for the lowest triggering code. The caller sets Code(), reports the outcome through
 * Step(), and repeats until Done(). A sweep that ends on a missed step yields the start code for
 * the next.
 */
#include "calibration/engine/ExtTriggerSweep.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHighestCode = 255;

} // namespace

int ExtTriggerLevelCount(double maxPercent, double stepPercent)
{
    if (!(stepPercent > 0.0))
        return 0;
    // For 100 percent in steps of 25, k is 4, giving 9 levels with zero in the middle.
    const double k = std::floor(maxPercent / stepPercent + 0.5);
    // A negative or unbounded k asks for nothing sensible: no levels.
    if (!(k >= 0.0) || k > 1e6)
        return 0;
    return 2 * static_cast<int>(k) + 1;
}

std::vector<double> ExtTriggerLevels(double rangeVolts, double maxPercent, double stepPercent)
{
    std::vector<double> levels;
    const double top = rangeVolts * maxPercent / 200.0;
    const double step = rangeVolts * stepPercent / 200.0;
    if (!(step > 0.0) || !std::isfinite(top) || !std::isfinite(step) || (2.0 * top) / step > 2e6)
        return levels;
    for (int j = 0;; ++j) {
        const double level = -top + j * step;
        // The margin keeps the top level when rounding lands it slightly above +Umax.
        if (level > top + step * 1e-6)
            break;
        levels.push_back(level);
    }
    return levels;
}

double ExtTriggerLevelPercent(int code)
{
    return (code - 128) * 100.0 / 128.0;
}

double ExtTriggerExpectedCode(double levelVolts, double rangeVolts)
{
    // With a 10 V range, 2.5 V gives 0.5 * 127 + 128 = 191.5.
    return levelVolts / (rangeVolts / 2.0) * 127.0 + 128.0;
}

double ExtTriggerCodeError(int foundCode, double levelVolts, double rangeVolts)
{
    return (foundCode - ExtTriggerExpectedCode(levelVolts, rangeVolts)) * 100.0 / 256.0;
}

ExtTriggerSweep::ExtTriggerSweep(int startCode) : m_code(std::clamp(startCode, 0, kHighestCode)) {}

void ExtTriggerSweep::Step(bool triggered)
{
    if (m_done)
        return;
    // This tests whether a code is stored, not its value, so a find at code 0 counts.
    if (!m_found) {
        if (triggered) {
            m_found = m_code;
            m_previousTriggered = true;
            if (m_code == 0)
                m_done = true;
            else
                --m_code;
        } else if (m_code == kHighestCode) {
            m_done = true;
        } else {
            ++m_code;
        }
        return;
    }
    // Starting at 100 with the first trigger at 103, a miss at 102 leaves 103 found and 102 as the
    // next start.
    if (!triggered && m_previousTriggered) {
        m_nextStart = m_code;
        m_done = true;
        return;
    }
    if (triggered)
        m_found = m_code;
    m_previousTriggered = triggered;
    if (m_code == 0)
        m_done = true;
    else
        --m_code;
}
