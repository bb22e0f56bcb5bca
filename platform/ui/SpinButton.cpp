/*
 * Turns arrow clicks and the buddy's Up and Down keys into integer steps. Both routes end in Step,
 * which reads the position through GetPos, moves it and writes it back through SetPos. While a
 * buddy exists its text is the source of the position, and m_pos is the fallback when that text
 * yields no number.
 */
#include "platform/ui/SpinButton.h"

#include "platform/WinParse.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace platform {

SpinButton::SpinButton(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        // A click on an arrow must not take the focus from the edit, or Step would not select the
        // new number there.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

SpinButton::~SpinButton()
{
    if (QObject* buddy = m_buddyAlive.data())
        buddy->removeEventFilter(this);
}

void SpinButton::SetBuddy(QLineEdit* buddy)
{
    if (QObject* old = m_buddyAlive.data())
        old->removeEventFilter(this);
    m_buddy = buddy;
    m_buddyAlive = buddy;
    if (buddy)
        buddy->installEventFilter(this);
}

void SpinButton::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

int SpinButton::Clamp(long long pos) const
{
    const int lo = std::min(m_lower, m_upper);
    const int hi = std::max(m_lower, m_upper);
    return static_cast<int>(std::clamp<long long>(pos, lo, hi));
}

void SpinButton::SetPos(int pos)
{
    m_pos = Clamp(pos);
    if (QLineEdit* buddy = GetBuddy())
        buddy->setText(QString::number(m_pos));
}

int SpinButton::GetPos() const
{
    QLineEdit* buddy = GetBuddy();
    if (!buddy)
        return m_pos;
    std::size_t consumed = 0;
    const std::string text = buddy->text().toStdString();
    const long value = ParseLong(text, 10, &consumed);
    return consumed ? Clamp(value) : m_pos;
}

void SpinButton::Step(int delta)
{
    if (!isEnabled())
        return;
    const int direction = m_upper >= m_lower ? 1 : -1;
    // The bounds may be reversed, so they are sorted for the limit checks while direction keeps
    // their order. With lower 10 and upper 0, Up from 5 gives 4. The sum is a long long so that a
    // step from INT_MAX cannot overflow.
    const int lo = std::min(m_lower, m_upper);
    const int hi = std::max(m_lower, m_upper);
    long long next = static_cast<long long>(GetPos()) + static_cast<long long>(delta) * direction;
    if (next > hi)
        next = m_wrap ? lo : hi;
    else if (next < lo)
        next = m_wrap ? hi : lo;
    // Read before SetPos rewrites the edit. In a range 0 to 100 a typed 150 already counts as 100,
    // so Up corrects the text without a signal.
    const int before = GetPos();
    SetPos(static_cast<int>(next));
    if (QLineEdit* buddy = GetBuddy(); buddy && buddy->hasFocus())
        buddy->selectAll();
    if (m_pos != before)
        emit PositionChanged(m_pos);
}

bool SpinButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == m_buddyAlive.data()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Consumes the key, so the edit does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace platform
