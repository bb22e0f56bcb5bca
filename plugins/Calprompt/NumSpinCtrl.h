#pragma once

#include "platform/ui/SpinButton.h"

#include <QChar>
#include <cstdint>
#include <string>

namespace calprompt {

// An up-down control that steps the floating-point number in its buddy edit: minimum at
// position 0, maximum at the last of at most 32767 positions, one arrow click adding or taking
// the step and holding the value at the bounds (or wrapping with SetWrap). The buddy's text is
// formatted and parsed with the widget's locale.
class CNumSpinCtrl : public platform::SpinButton
{
    Q_OBJECT
public:
    static constexpr std::int32_t kMaxPositions = 32767;

    explicit CNumSpinCtrl(QWidget* parent = nullptr);

    // Stores the three values, sets the positions and moves to the buddy's value.
    void SetRange(double minimum, double maximum, double step);
    // Moves the position to the value's place in the range.
    void SetPos(double value);
    // Writes the value into the buddy.
    void SetValue(double value);
    // The buddy's number; 0 without a buddy or a number.
    double GetValue() const;

    // Digits after the point; -1 formats with "%g".
    void SetPrecision(std::int32_t precision) { m_precision = precision; }
    // A printf format of its own for the value; empty: the precision rule.
    void SetFormat(std::string format) { m_format = std::move(format); }
    void SetTrimTrailingZeros(bool trim) { m_trim = trim ? 1 : 0; }

    std::int32_t PositionCount() const { return m_positions; }
    std::int32_t Position() const { return m_position; }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double StepSize() const { return m_step; }

    void Step(int delta) override;

    // The text SetValue gives, with "." as the decimal point.
    std::string FormatValue(double value) const;

private:
    void UpdateRange();

    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_step = 1.0;
    std::int32_t m_positions = 100;
    std::int32_t m_precision = -1;
    std::string m_format;
    std::int32_t m_trim = 1;
    QChar m_decimalPoint;
    std::int32_t m_position = 0;
};

} // namespace calprompt
