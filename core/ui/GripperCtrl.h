#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

// The size grip in the lower-right corner of a resizable window. Only the triangle below its
// diagonal belongs to it; dragging it resizes the window. The owner calls Reposition whenever
// the window's size or state changes.
class CGripperCtrl : public QWidget
{
    Q_OBJECT

public:
    CGripperCtrl();

    // Places the grip in the parent's lower-right corner; true when it was made.
    bool Create(QWidget* parent);
    // Hidden while the parent is maximised or minimised; else moved to the corner and shown.
    void Reposition();
    QSize sizeHint() const override { return QSize(m_width, m_height); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_width;
    int m_height;
    QWidget* m_parent = nullptr;
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QSize m_pressSize;
};
