#pragma once

#include <QListWidget>
#include <QPoint>
#include <cstdint>

// A list of check boxes whose items the user reorders by dragging: an insertion mark follows
// the pointer and the dropped item moves before the item it lands on, keeping its check state
// and data. User changes of the selection and of a check reach the owner as
// Command(control id, LBN_SELCHANGE or CLBN_CHKCHANGE).
class CDragCheckListBox : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int kSelChange = 1;    // LBN_SELCHANGE
    static constexpr int kCheckChange = 40; // CLBN_CHKCHANGE
    // Answers of Dragging: the cursor to show.
    static constexpr int kStopCursor = 1; // DL_STOPCURSOR
    static constexpr int kMoveCursor = 3; // DL_MOVECURSOR

    explicit CDragCheckListBox(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    int AddString(const QString& text);
    // 0 unchecked, 1 checked, 2 indeterminate.
    void SetCheck(int index, int check);
    int GetCheck(int index) const;
    void SetItemData(int index, std::uint64_t data);
    std::uint64_t GetItemData(int index) const;
    // The item before which the insertion mark is drawn, -1 for none.
    int InsertIndex() const { return m_insertIndex; }

    // The steps of a drag, in the viewport's coordinates.
    virtual void DrawInsert(int index);
    virtual bool BeginDrag(QPoint point);
    virtual void CancelDrag(QPoint point);
    virtual int Dragging(QPoint point);
    virtual void Dropped(int source, QPoint point);

signals:
    void Command(int id, int code);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int ItemFromPoint(QPoint point, bool scroll);
    QRect InsertBand(int index) const;

    int m_id;
    int m_insertIndex = -1;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_userAction = false;
    QPoint m_pressPoint;
};
