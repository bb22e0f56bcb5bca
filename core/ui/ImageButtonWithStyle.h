#pragma once

#include <QBasicTimer>
#include <QPushButton>

// A push button that shows an icon in the style's button frame and repeats its click while
// held: the first click after 500 ms, then one every 200 ms; a shorter press clicks once on
// release. Clicks reach the owner as Command(control id, BN_CLICKED).
class CImageButtonWithStyle : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kClicked = 0; // BN_CLICKED

    explicit CImageButtonWithStyle(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    // Where the image sits in the button (BS_LEFT, BS_RIGHT, BS_TOP, BS_BOTTOM); centred by default.
    void SetImageAlignment(Qt::Alignment alignment);
    Qt::Alignment ImageAlignment() const { return m_alignment; }
    void SetRepeatDelays(int firstMs, int nextMs);
    // Interval of the running repeat timer, 0 when none runs.
    int RepeatInterval() const { return m_timer.isActive() ? m_interval : 0; }
    int RepeatCount() const { return m_repeatCount; }

signals:
    void Command(int id, int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;
    void RepeatTimerFired();

private:
    void StartTimer(int ms);

    int m_id;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QBasicTimer m_timer;
    int m_interval = 0;
    int m_firstDelay = 500;
    int m_nextDelay = 200;
    int m_repeatCount = 0;
    bool m_suppressClick = false;
};
