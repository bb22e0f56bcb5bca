/*
 * Lays a floating-point range over the integer positions of the base spin button, while the number
 * itself lives in the buddy edit's text. GetValue parses that text and SetValue formats into it;
 * the position is worked out from the value and is not turned back into one. Step therefore starts
 * from what the operator typed, then writes the text, then the position, and signals last.
 */
#include "plugins/Calprompt/NumSpinCtrl.h"

#include "platform/Format.h"
#include "platform/WinParse.h"

#include <QLineEdit>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace calprompt {

CNumSpinCtrl::CNumSpinCtrl(QWidget* parent) : platform::SpinButton(parent)
{
    const QString point = locale().decimalPoint();
    m_decimalPoint = point.isEmpty() ? QChar('.') : point.front();
}

void CNumSpinCtrl::SetRange(double minimum, double maximum, double step)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    UpdateRange();
}

void CNumSpinCtrl::UpdateRange()
{
    if (m_step == 0.0)
        return;
    // Capped before the cast, so a tiny step can't overflow the integer: 0 to 10 by 0.0001 gives
    // 100000 steps and is held at 32767.
    const double count = std::fabs((m_maximum - m_minimum) / m_step);
    m_positions = count >= kMaxPositions ? kMaxPositions : static_cast<std::int32_t>(count);
    platform::SpinButton::SetRange(0, m_positions);
    SetPos(GetValue());
}

void CNumSpinCtrl::SetPos(double value)
{
    // Equal bounds would divide by zero below; the position stays as it was.
    if (m_minimum == m_maximum)
        return;
    if (!(value >= m_minimum)) // not a number counts as below
        m_position = 0;
    else if (value > m_maximum)
        m_position = m_positions;
    else
        m_position =
            static_cast<std::int32_t>((value - m_minimum) / (m_maximum - m_minimum) * m_positions + 0.5);
}

double CNumSpinCtrl::GetValue() const
{
    const QLineEdit* buddy = GetBuddy();
    if (!buddy)
        return 0.0;
    const QString text = buddy->text().trimmed();
    QLocale strict = locale();
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text, &ok);
    if (ok)
        return value;
    // As the run time reads a number: its leading part, garbage giving 0.
    QString c = text;
    c.replace(m_decimalPoint, QChar('.'));
    return platform::ParseDouble(c.toStdString());
}

std::string CNumSpinCtrl::FormatValue(double value) const
{
    if (!m_format.empty())
        return platform::Format(m_format, value);
    if (m_precision < 0)
        return platform::Format("%g", value);
    // "%g" decides the notation and the precision then fills it. With precision 2, 0.00001 becomes
    // "1.00e-05", and trimming the mantissa apart from its tail gives "1e-05".
    const bool exponent = platform::Format("%g", value).find_first_of("eE") != std::string::npos;
    std::string text = platform::Format(exponent ? "%.*e" : "%.*f", m_precision, value);
    if (!m_trim)
        return text;
    // Without a point the zeros are significant: "100" must not shrink to "1".
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    const std::size_t mark = exponent ? text.find_first_of("eE") : std::string::npos;
    std::string mantissa = text.substr(0, mark);
    const std::string tail = mark == std::string::npos ? std::string() : text.substr(mark);
    while (mantissa.size() > point + 1 && mantissa.back() == '0')
        mantissa.pop_back();
    if (mantissa.back() == '.')
        mantissa.pop_back();
    return mantissa + tail;
}

void CNumSpinCtrl::SetValue(double value)
{
    QLineEdit* buddy = GetBuddy();
    if (!buddy)
        return;
    QString text = QString::fromStdString(FormatValue(value));
    text.replace(QChar('.'), m_decimalPoint);
    buddy->setText(text);
}

void CNumSpinCtrl::Step(int delta)
{
    if (!isEnabled())
        return;
    double value = GetValue() + delta * m_step;
    // Rounding errors from repeated steps must not count as passing a bound, or a wrapping control
    // would jump one click early.
    const auto tolerance = [value](double bound) {
        return std::max(1e-9, 1e-9 * std::max(std::fabs(value), std::fabs(bound)));
    };
    if (delta < 0 && value < m_minimum - tolerance(m_minimum))
        value = GetWrap() ? m_maximum : m_minimum;
    else if (delta > 0 && value > m_maximum + tolerance(m_maximum))
        value = GetWrap() ? m_minimum : m_maximum;
    SetValue(value);
    SetPos(value);
    if (QLineEdit* buddy = GetBuddy(); buddy && buddy->hasFocus())
        buddy->selectAll();
    emit PositionChanged(m_position);
}

} // namespace calprompt
