#pragma once

#include <QImage>
#include <QWidget>
#include <array>

// An on/off indicator: a grey (off, state 0) or green (on, state 1) 32 x 32 light. Any other
// state shows nothing.
class CLedCtrl : public QWidget
{
    Q_OBJECT

public:
    explicit CLedCtrl(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    void SetState(int state);
    int GetState() const { return m_state; }
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id;
    int m_state = 0;
    std::array<QImage, 2> m_images;
};
