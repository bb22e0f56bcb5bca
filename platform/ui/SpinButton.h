#pragma once

#include "platform/Export.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace platform {

// An up-down control beside an edit (its buddy): the arrows and the Up and Down keys in the
// buddy step the buddy's integer text within the range, without thousands separators. The
// edit stays an edit, so a typed value outside the range reaches the dialog's checks.
class KORVEL_API SpinButton : public QWidget
{
    Q_OBJECT
public:
    explicit SpinButton(QWidget* parent = nullptr);
    ~SpinButton() override;

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return m_buddyAlive ? m_buddy : nullptr; }
    // Lower may exceed upper: Up then counts down, as a Windows up-down control does; dialogs
    // set such ranges for values that grow downwards.
    void SetRange(int lower, int upper);
    int GetLower() const { return m_lower; }
    int GetUpper() const { return m_upper; }
    void SetWrap(bool wrap) { m_wrap = wrap; }
    bool GetWrap() const { return m_wrap; }
    // With a buddy, the position is the buddy's number (clamped into the range).
    void SetPos(int pos);
    int GetPos() const;

    // One step of the arrows: +1 is Up. A control that steps its buddy otherwise (a number
    // with a fraction) overrides it.
    virtual void Step(int delta);

    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

signals:
    // After a step changed the position.
    void PositionChanged(int pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int Clamp(long long pos) const;

    // The buddy as an edit, and a guard that clears when it is destroyed (kept as a plain
    // QObject: the edit may be half destroyed when its last events pass the filter).
    QLineEdit* m_buddy = nullptr;
    QPointer<QObject> m_buddyAlive;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    bool m_wrap = false;
};

} // namespace platform
