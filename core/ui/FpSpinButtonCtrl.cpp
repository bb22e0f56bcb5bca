/*
 * Keeps an integer position and computes the floating-point value from it only for the buddy's
 * text, so rounding errors do not add up over many steps. SetRange derives the position limits and
 * SetPos finds the nearest position, both leaving the buddy's text alone. The arrows call
 * DeltaPos, which moves the position, writes the text and then notifies.
 */
#include "core/ui/FpSpinButtonCtrl.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace {

constexpr double kMaxPosition = 2147483647.0;

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Holding an arrow repeats clicked, and each repeat is a full DeltaPos step.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}

} // namespace

CFpSpinButtonCtrl::CFpSpinButtonCtrl(int id, QWidget* parent)
    : QWidget(parent), m_id(id), m_up(MakeArrow(this, Qt::UpArrow)), m_down(MakeArrow(this, Qt::DownArrow))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, [this] { DeltaPos(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { DeltaPos(-1); });
}

void CFpSpinButtonCtrl::SetRange(double minimum, double maximum, double step)
{
    if (!(minimum < maximum && step > 0.0)) {
        return;
    }
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    // A range that is a whole number of steps must not lose its last one to rounding
    // ((0.3 - 0) / 0.1 is 2.9999999999999996).
    const double steps = (maximum - minimum) / step;
    // The tolerance grows with the count: 2.9999999999999996 plus about 3e-9 floors to 3, while
    // 2.5 still gives 2.
    const double whole = std::floor(steps + 1e-9 * std::max(1.0, steps));
    m_lower = 0;
    // The cap keeps the cast within the range of int when the step is tiny.
    m_upper = static_cast<int>(std::min(whole, kMaxPosition));
    m_pos = std::clamp(m_pos, m_lower, m_upper);
}

void CFpSpinButtonCtrl::SetPos(double value)
{
    if (!HasRange()) {
        return;
    }
    const double position = (value - m_minimum) / m_step;
    // Written as a negation so that a NaN also ends at the lower limit instead of reaching lround.
    if (!(position > m_lower)) {
        m_pos = m_lower;
    } else if (position > m_upper) {
        m_pos = m_upper;
    } else {
        m_pos = static_cast<int>(std::lround(position));
    }
}

void CFpSpinButtonCtrl::DeltaPos(int delta)
{
    // Computed in 64 bits so that a position near the int limit cannot overflow before it is
    // clamped.
    long long next = static_cast<long long>(m_pos) + delta;
    if (m_wrap) {
        const long long span = static_cast<long long>(m_upper) - m_lower;
        if (next < m_lower) {
            next += span;
        } else if (next > m_upper) {
            next -= span;
        }
    }
    next = std::clamp<long long>(next, m_lower, m_upper);
    m_pos = static_cast<int>(next);
    if (HasRange() && m_buddy) {
        m_buddy->setText(
            QString::fromStdString(fmt::format("{:g}", static_cast<double>(next) * m_step + m_minimum)));
    }
    emit Notify(m_id, kDeltaPos);
}
