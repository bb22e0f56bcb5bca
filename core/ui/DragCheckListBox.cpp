/*
 * A list of check boxes that moves its rows itself: Qt's own drag and drop is off, and the mouse
 * events drive the virtual steps BeginDrag, Dragging, and then Dropped or CancelDrag. A press
 * records the point, a move past the drag distance starts the drag, and the release moves the row
 * that the press made current. DrawInsert is the one place that changes m_insertIndex, which
 * paintEvent turns into the visible mark. Command goes out only while a UserAction scope surrounds
 * the base class's event handling, so changes made from code stay silent.
 */
#include "core/ui/DragCheckListBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kDataRole = Qt::UserRole;

// Sets a flag for the duration of a user's input, so that only user changes notify.
class UserAction
{
public:
    explicit UserAction(bool& flag) : m_flag(flag) { m_flag = true; }
    // Scopes must not nest: the flag is cleared here rather than restored, so an inner scope would
    // silence the rest of the outer one.
    ~UserAction() { m_flag = false; }
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;

private:
    bool& m_flag;
};

} // namespace

CDragCheckListBox::CDragCheckListBox(int id, QWidget* parent) : QListWidget(parent), m_id(id)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        if (m_userAction) {
            emit Command(m_id, kSelChange);
        }
    });
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (m_userAction) {
            emit Command(m_id, kCheckChange);
        }
    });
}

int CDragCheckListBox::AddString(const QString& text)
{
    auto* item = new QListWidgetItem(text);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state, and setting it before addItem
    // raises no itemChanged.
    item->setCheckState(Qt::Unchecked);
    addItem(item);
    return count() - 1;
}

void CDragCheckListBox::SetCheck(int index, int check)
{
    if (QListWidgetItem* it = item(index)) {
        it->setCheckState(check == 1 ? Qt::Checked : check == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    }
}

int CDragCheckListBox::GetCheck(int index) const
{
    const QListWidgetItem* it = item(index);
    if (!it) {
        return 0;
    }
    return it->checkState() == Qt::Checked ? 1 : it->checkState() == Qt::PartiallyChecked ? 2 : 0;
}

void CDragCheckListBox::SetItemData(int index, std::uint64_t data)
{
    if (QListWidgetItem* it = item(index)) {
        it->setData(kDataRole, QVariant::fromValue<quint64>(data));
    }
}

std::uint64_t CDragCheckListBox::GetItemData(int index) const
{
    const QListWidgetItem* it = item(index);
    // 0 stands both for a row that does not exist and for an item that was given no data.
    return it ? it->data(kDataRole).value<quint64>() : 0;
}

// Outside the viewport the answer is -1 even when the call scrolls by one step. Inside it, -1
// means the empty area beside or below the items.
int CDragCheckListBox::ItemFromPoint(QPoint point, bool scroll)
{
    if (viewport()->rect().contains(point)) {
        const QModelIndex index = indexAt(point);
        return index.isValid() ? index.row() : -1;
    }
    if (scroll) {
        if (point.y() < 0) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        } else if (point.y() >= viewport()->height()) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
    }
    return -1;
}

QRect CDragCheckListBox::InsertBand(int index) const
{
    const QRect r = visualRect(model()->index(index, 0));
    // Four pixels centred on the item's top edge: with the top at 40 the band covers rows 38 to
    // 41. DrawInsert and paintEvent must share this rectangle, or traces of an old mark would stay
    // behind.
    return QRect(0, r.top() - 2, viewport()->width(), 4);
}

void CDragCheckListBox::DrawInsert(int index)
{
    // Moves within one row end here and cost no repaint; otherwise both the old band and the new
    // one are invalidated.
    if (index == m_insertIndex) {
        return;
    }
    if (m_insertIndex >= 0) {
        viewport()->update(InsertBand(m_insertIndex));
    }
    m_insertIndex = index;
    if (m_insertIndex >= 0) {
        viewport()->update(InsertBand(m_insertIndex));
    }
}

bool CDragCheckListBox::BeginDrag(QPoint point)
{
    DrawInsert(-1);
    DrawInsert(ItemFromPoint(point, true));
    return true;
}

void CDragCheckListBox::CancelDrag(QPoint)
{
    DrawInsert(-1);
}

int CDragCheckListBox::Dragging(QPoint point)
{
    DrawInsert(ItemFromPoint(point, false));
    // The first lookup only places the mark; this second one may scroll, so a single move scrolls
    // at most one step.
    return ItemFromPoint(point, true) == -1 ? kStopCursor : kMoveCursor;
}

// Target is the row to insert before, so the item's own row and the one after it change nothing,
// nor does a drop outside the items. Taking the item out shifts the later rows up by one: from 1
// to 4 it is inserted at 3, from 4 to 1 at 1.
void CDragCheckListBox::Dropped(int source, QPoint point)
{
    DrawInsert(-1);
    const int target = ItemFromPoint(point, true);
    if (source == -1 || target == -1 || target == source || target == source + 1) {
        return;
    }
    QListWidgetItem* moved = takeItem(source);
    const int at = source < target ? target - 1 : target;
    insertItem(at, moved);
    setCurrentRow(at);
}

void CDragCheckListBox::mousePressEvent(QMouseEvent* event)
{
    {
        const UserAction action(m_userAction);
        // The base class goes first because it makes the pressed row current, and
        // mouseReleaseEvent passes currentRow() as the source of the move.
        QListWidget::mousePressEvent(event);
    }
    const QPoint point = event->position().toPoint();
    m_pressed = event->button() == Qt::LeftButton && indexAt(point).isValid();
    m_pressPoint = point;
}

void CDragCheckListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        QListWidget::mouseMoveEvent(event);
        return;
    }
    // While the button is held the pointer drags; it never moves the selection.
    const QPoint point = event->position().toPoint();
    if (!m_dragging) {
        // The distance is horizontal plus vertical travel: with a limit of 10, a move by 6 and 3
        // pixels still counts as a click.
        if ((point - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        m_dragging = BeginDrag(m_pressPoint);
        if (!m_dragging) {
            // After a refusal by an override of BeginDrag, further moves go to the base class
            // until the next press.
            m_pressed = false;
            return;
        }
    }
    viewport()->setCursor(Dragging(point) == kStopCursor ? Qt::ForbiddenCursor : Qt::DragMoveCursor);
}

void CDragCheckListBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        viewport()->unsetCursor();
        // The view's own release handling ends its press, away from every item so that the
        // drop toggles no check box.
        QMouseEvent away(QEvent::MouseButtonRelease, QPointF(-1, -1), event->globalPosition(),
                         event->button(), event->buttons(), event->modifiers());
        QListWidget::mouseReleaseEvent(&away);
        // No UserAction scope is open here, so the current row changing while the item is taken
        // out and put back sends no Command.
        Dropped(currentRow(), event->position().toPoint());
        return;
    }
    const UserAction action(m_userAction);
    QListWidget::mouseReleaseEvent(event);
}

void CDragCheckListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    const UserAction action(m_userAction);
    QListWidget::mouseDoubleClickEvent(event);
}

void CDragCheckListBox::keyPressEvent(QKeyEvent* event)
{
    if (m_dragging && event->key() == Qt::Key_Escape) {
        m_dragging = false;
        // Without this the button, still held down, would start a new drag on the next move.
        m_pressed = false;
        viewport()->unsetCursor();
        CancelDrag(viewport()->mapFromGlobal(QCursor::pos()));
        return;
    }
    const UserAction action(m_userAction);
    QListWidget::keyPressEvent(event);
}

void CDragCheckListBox::paintEvent(QPaintEvent* event)
{
    QListWidget::paintEvent(event);
    if (m_insertIndex < 0) {
        return;
    }
    // The mark inverts what lies under it, in a halftone pattern.
    QPainter p(viewport());
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(InsertBand(m_insertIndex), QBrush(Qt::white, Qt::Dense4Pattern));
}
