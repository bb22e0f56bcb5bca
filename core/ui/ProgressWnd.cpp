/*
 * Shows the progress of work that runs on the UI thread and so has to let events through by
 * itself. Create builds the rows, Layout sizes the window around them, and the work alternates
 * SetPos or StepIt with PumpMessages, during which the event filter or the Cancel button can lead
 * to OnCancel. The label and bar pointers belong to the window and are valid only while m_window
 * is set, so their users test it first or, like Layout, rely on the caller. Being modal means no
 * more than a disabled owner: ShowModal returns at once, and DestroyWindow or the destructor
 * enables the owner again.
 */
#include "core/ui/ProgressWnd.h"

#include "platform/Messages.h"
#include "platform/ui/UiContext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <functional>

namespace {

// Width and height of the system's 3-D edges.
constexpr int kEdgeX = 2;
constexpr int kEdgeY = 2;

// Adapts a function to Qt's event filter interface, so that CProgressWnd can watch events without
// being a QObject.
class EventSpy : public QObject
{
public:
    explicit EventSpy(std::function<bool(QObject*, QEvent*)> spy) : m_spy(std::move(spy)) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return m_spy(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> m_spy;
};

} // namespace

CProgressWnd::CProgressWnd()
{
    InitMembers(1);
}

CProgressWnd::CProgressWnd(QWidget* owner, const std::string& title, int barCount, bool smooth)
{
    InitMembers(barCount);
    m_title = title;
    m_owner = owner;
    Create(owner, title, barCount, smooth);
}

CProgressWnd::~CProgressWnd()
{
    if (m_bModal) {
        m_bModal = 0;
        Reenable();
    }
    // The QPointer is null when the parent has already deleted the window as its child, so nothing
    // is deleted twice.
    delete m_window.data();
}

// One entry per bar in each list, and at least one bar even for a count of 0 or below.
void CProgressWnd::InitMembers(int barCount)
{
    const std::size_t n = static_cast<std::size_t>(std::max(barCount, 1));
    m_pos.assign(n, 0);
    m_step.assign(n, 1);
    m_upper.assign(n, 100);
    m_lower.assign(n, 1);
    m_lineCount = static_cast<int>(2 * n);
}

QWidget* CProgressWnd::OwnerOrMain() const
{
    return m_owner ? m_owner : platform::MainWindowWidget();
}

void CProgressWnd::Reenable()
{
    if (QWidget* owner = OwnerOrMain())
        owner->setEnabled(true);
}

bool CProgressWnd::Create(QWidget* owner, const std::string& title, int barCount, bool smooth)
{
    InitMembers(barCount);
    m_font = QApplication::font("QMessageBox");
    if (owner)
        m_owner = owner;
    QWidget* parent = owner ? owner : platform::MainWindowWidget();
    m_title = title;

    // A second Create replaces the window; the row pointers go with it, as they point to its
    // children.
    delete m_window.data();
    m_lines.clear();
    m_bars.clear();
    // These flags leave a title bar without a close button, so the window is left through Cancel,
    // not its frame.
    m_window = new QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_window->setWindowTitle(QString::fromStdString(title));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAutoFillBackground(true);
    m_window->setBackgroundRole(QPalette::Button); // the button face behind everything
    m_window->resize(390, 130);
    for (std::size_t i = 0; i < m_pos.size(); ++i) {
        auto* line = new QLabel(m_window);
        line->setObjectName(QString::number(IDC_TEXT));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(false);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->setFont(m_font);
        m_lines.push_back(line);
        auto* bar = new QProgressBar(m_window);
        bar->setObjectName(QString::number(IDC_PROGRESS));
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setProperty("smooth", smooth);
        m_bars.push_back(bar);
    }
    m_cancel = new QPushButton(QString::fromStdString(m_cancelText), m_window);
    m_cancel->setObjectName(QString::number(IDC_CANCEL));
    m_cancel->setFont(m_font);
    QObject::connect(m_cancel, &QPushButton::clicked, [this] { OnCancel(); });

    Layout();
    const QRect area = parent ? QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size())
                              : QGuiApplication::primaryScreen()->availableGeometry();
    m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
    if (!m_window->isVisible())
        m_window->show();
    return true;
}

// Stacks the rows and fits the window to the widest line; runs again on each new text. With a font
// 16 pixels high and no text, the line is at 10, its bar at 36 and the next row or the button at
// 66; the bar's 250 pixels give a width of 260 and a window 270 wide.
void CProgressWnd::Layout()
{
    const QFontMetrics fm(m_font);
    int top = 10;
    int width = 10;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const QString text = m_lines[i]->text();
        const QSize size = text.isEmpty() ? QSize(0, fm.height()) : fm.size(0, text);
        const QRect measured(10, top, size.width(), size.height());
        m_lines[i]->setGeometry(measured);
        m_bars[i]->setGeometry(10, measured.top() + measured.height() + 10, 250, 20);
        top = measured.top() + measured.height() + 40;
        width = std::max({260, width, measured.left() + measured.width()});
    }
    const QSize text = fm.size(0, QString::fromStdString(m_cancelText + "  "));
    const int buttonWidth = text.width() + 4 * kEdgeX;
    const int buttonHeight = text.height() + 3 * kEdgeY;
    m_cancel->setGeometry(width - buttonWidth, top, buttonWidth, buttonHeight);
    m_window->setFixedSize(width + 10, top + buttonHeight + 10);
}

bool CProgressWnd::ShowModal(const std::string& title, int barCount)
{
    if (!m_window && !Create(m_owner, title, barCount, false))
        return false;
    if (QWidget* owner = OwnerOrMain())
        owner->setEnabled(false);
    m_window->setEnabled(true); // a window can be enabled while its owner is not
    m_bModal = 1;
    if (!m_window->isActiveWindow()) {
        m_window->activateWindow();
        m_window->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void CProgressWnd::Hide()
{
    if (!m_window || !m_window->isVisible())
        return;
    if (QWidget* owner = OwnerOrMain())
        owner->raise();
    m_window->hide();
}

void CProgressWnd::OnCancel()
{
    // One click may lead here twice while modal: the filter calls this on the release, and the
    // button may still report its click. The second run finds no window and only activates the
    // owner.
    m_bCancelled = 1;
    if (m_window && m_window->isVisible())
        Hide();
    if (m_bModal && m_window) {
        // Closing destroys the window; the owner stays disabled until DestroyWindow or the
        // destructor, as closing does not pass through them. This may run inside one of the
        // window's own event handlers, so it goes once control is back in the event loop.
        QWidget* window = m_window;
        // Cleared before the deferred deletion, so that calls made until then already see no
        // window.
        m_window = nullptr;
        m_lines.clear();
        m_bars.clear();
        m_cancel = nullptr;
        window->deleteLater();
    }
    if (QWidget* owner = OwnerOrMain())
        owner->activateWindow();
}

bool CProgressWnd::Filter(QObject*, QEvent* event)
{
    // One key press or release can pass an application-wide filter more than once, for the window
    // object and then the widget; after the first cancel the rest are ignored.
    if (m_bCancelled)
        return false;
    if (event->type() == QEvent::KeyPress && m_escEnabled &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        OnCancel();
    } else if (event->type() == QEvent::MouseButtonRelease && m_bModal && m_cancel) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Compared in global coordinates, because the release may have been sent to another
        // widget.
        const QRect button(m_cancel->mapToGlobal(QPoint(0, 0)), m_cancel->size());
        if (mouse->button() == Qt::LeftButton && button.contains(mouse->globalPosition().toPoint()))
            OnCancel();
    }
    return false; // only watched: the widget it was meant for still gets the event
}

void CProgressWnd::PumpMessages(bool escEnabled)
{
    if (m_bCancelled)
        return;
    if (!m_filter)
        m_filter = std::make_unique<EventSpy>([this](QObject* o, QEvent* e) { return Filter(o, e); });
    // Saved and put back for a pump started from within a handled event.
    const bool wasPumping = m_pumping;
    const bool wasEsc = m_escEnabled;
    m_pumping = true;
    m_escEnabled = escEnabled;
    qApp->installEventFilter(m_filter.get());
    platform::ServeSendQueue();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    platform::ServeSendQueue();
    qApp->removeEventFilter(m_filter.get());
    m_pumping = wasPumping;
    m_escEnabled = wasEsc;
    if (platform::QuitRequested())
        return; // the quit request stays for the main loop
}

void CProgressWnd::SetText(const std::string& text, int bar)
{
    if (!m_window || !Valid(bar))
        return;
    m_lines[static_cast<std::size_t>(bar)]->setText(QString::fromStdString(text));
    Layout();
}

int CProgressWnd::SetRange(int lower, int upper, int bar, int step)
{
    if (!m_window || !Valid(bar))
        return 0;
    const std::size_t i = static_cast<std::size_t>(bar);
    m_bars[i]->setRange(lower, upper);
    m_lower[i] = lower;
    m_upper[i] = upper;
    const int previous = m_step[i];
    m_step[i] = step;
    return previous;
}

int CProgressWnd::SetPos(int pos, int bar)
{
    if (!Valid(bar))
        return 0;
    const std::size_t i = static_cast<std::size_t>(bar);
    if (!m_window)
        return m_pos[i];
    // Setting a position brings a hidden window back.
    if (!m_window->isVisible())
        m_window->show();
    const int previous = m_pos[i];
    m_pos[i] = pos;
    QProgressBar* b = m_bars[i];
    // The position is recorded as given and only the bar's value is clamped, since QProgressBar
    // ignores values outside its range: 120 on a bar from 0 to 100 shows 100, and the next call
    // returns 120.
    b->setValue(std::clamp(pos, b->minimum(), b->maximum()));
    return previous;
}

int CProgressWnd::StepIt(int bar)
{
    if (!Valid(bar))
        return 0;
    // Without a window the step is 0 and the recorded position stays. With a step of 5 from 0, the
    // first call returns 0 and records 5.
    return SetPos(
        m_pos[static_cast<std::size_t>(bar)] + (m_window ? m_step[static_cast<std::size_t>(bar)] : 0), bar);
}

void CProgressWnd::DestroyWindow()
{
    if (m_bModal) {
        m_bModal = 0;
        Reenable();
    }
    QWidget* window = m_window;
    m_window = nullptr;
    m_lines.clear();
    m_bars.clear();
    m_cancel = nullptr;
    if (!window)
        return;
    // While events are being pumped this may run inside one of the window's own handlers, so the
    // deletion waits for the event loop.
    if (m_pumping)
        window->deleteLater();
    else
        delete window;
}

QLabel* CProgressWnd::TextLine(int bar) const
{
    return m_window && Valid(bar) ? m_lines[static_cast<std::size_t>(bar)] : nullptr;
}

QProgressBar* CProgressWnd::Bar(int bar) const
{
    return m_window && Valid(bar) ? m_bars[static_cast<std::size_t>(bar)] : nullptr;
}
