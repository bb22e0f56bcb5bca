#pragma once

#include <optional>
#include <vector>

// The external trigger level task's arithmetic and its search for the lowest level code at
// which a board triggers (codes 0 to 255, 128 the middle of the range).

// The number of offset levels the settings ask for: 2k + 1, k the nearest whole number to
// maxPercent / stepPercent (halves up); 0 when the step is not above 0.
int ExtTriggerLevelCount(double maxPercent, double stepPercent);
// The offset levels (volts) for an external trigger range of rangeVolts: level j is
// -Umax + j x step (not a running sum) up to +Umax within a millionth of a step, with
// Umax = rangeVolts x maxPercent / 200 and step = rangeVolts x stepPercent / 200. None for a
// step not above 0.
std::vector<double> ExtTriggerLevels(double rangeVolts, double maxPercent, double stepPercent);
// The board's trigger level (percent of the range) of a code.
double ExtTriggerLevelPercent(int code);
// The code an offset level should need, and the error of a found code in percent of the code
// range.
double ExtTriggerExpectedCode(double levelVolts, double rangeVolts);
double ExtTriggerCodeError(int foundCode, double levelVolts, double rangeVolts);

// One level's sweep: upwards from the start code until a step triggers, then downwards while
// the steps go on triggering. The first step that does not trigger after one that did is where
// the next level starts. No find when the sweep would pass 255.
class ExtTriggerSweep
{
public:
    explicit ExtTriggerSweep(int startCode);

    // The code the next step sets.
    int Code() const { return m_code; }
    // The outcome of the step at Code().
    void Step(bool triggered);
    bool Done() const { return m_done; }
    // The lowest code that triggered.
    std::optional<int> Found() const { return m_found; }
    // The code the next level's sweep starts from; none when this sweep did not reach one.
    std::optional<int> NextStart() const { return m_nextStart; }

private:
    int m_code;
    bool m_done = false;
    bool m_previousTriggered = false;
    std::optional<int> m_found;
    std::optional<int> m_nextStart;
};
