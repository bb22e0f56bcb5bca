#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Up and down arrows that step a floating-point value shown in a buddy edit box: position n
// of the control stands for minimum + n * step, and the buddy shows it with "%g". Each step
// reaches the owner as Notify(control id, UDN_DELTAPOS) after the buddy was updated.
class CFpSpinButtonCtrl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDeltaPos = -722; // UDN_DELTAPOS

    explicit CFpSpinButtonCtrl(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    void SetBuddy(QLineEdit* buddy) { m_buddy = buddy; }
    QLineEdit* GetBuddy() const { return m_buddy; }
    // Stepping past an end comes back in at the other (UDS_WRAP).
    void SetWrap(bool wrap) { m_wrap = wrap; }
    // Only for minimum < maximum and step > 0: the positions become 0 .. (maximum - minimum) / step.
    void SetRange(double minimum, double maximum, double step);
    // Only with a valid range: the position of the value, held within the range.
    void SetPos(double value);
    int GetPos32() const { return m_pos; }
    int Lower32() const { return m_lower; }
    int Upper32() const { return m_upper; }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double Step() const { return m_step; }
    // What a press of an arrow does: +1 up, -1 down.
    void DeltaPos(int delta);

signals:
    void Notify(int id, int code);

private:
    bool HasRange() const { return m_minimum < m_maximum && m_step > 0.0; }

    int m_id;
    double m_maximum = 100.0;
    double m_minimum = 0.0;
    double m_step = 1.0;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    bool m_wrap = false;
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
};
