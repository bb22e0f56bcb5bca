/*
 * Shows log text in a view beside two buttons, all placed by hand instead of by a layout. The
 * constructor sets the first geometry, OnInitDialog records that size and sets the limits, and
 * from then on each resize moves the children by the difference from m_last. The stored position
 * is restored at initialisation, the stored size at the first show, and Close writes both back
 * through the pointers the owner supplied.
 */
#include "tools/diag/ui/LogDlg.h"

#include "core/Global.h"
#include "core/ui/GripperCtrl.h"
#include "core/ui/LogView.h"
#include "core/ui/WindowPosition.h"
#include "platform/Messages.h"
#include "platform/ui/UiContext.h"

#include <QEvent>
#include <QFont>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

namespace {

constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kGap = 6;
constexpr QSize kCreatedSize(560, 320);

} // namespace

CLogDlg::CLogDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* view = Add<CLogView>(IDC_TEXT);
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    view->setFont(font);
    AddButton(IDC_CLEAR);
    AddButton(IDC_VIEW);
    OnClicked(IDC_CLEAR, [this] { View()->clear(); });
    // Only posts a message, so the main window acts on it later, from its own message handling.
    OnClicked(IDC_VIEW, [] {
        platform::PostMessage(platform::MainWindowHandle(), CGlobal::Instance().WM_DSO_PROGRESS, 6, 0);
    });
    setSizeGripEnabled(false);
    resize(kCreatedSize);
    // The text at the left, the buttons in a column at the right; resizing moves them by hand.
    const int right = kCreatedSize.width() - kMargin - kButtonWidth;
    // With the created size of 560 x 320 the button column starts at 560 - 7 - 75 = 478, which
    // leaves a view 465 wide and 306 high.
    view->setGeometry(kMargin, kMargin, right - kGap - kMargin, kCreatedSize.height() - 2 * kMargin);
    Item(IDC_CLEAR)->setGeometry(right, kMargin, kButtonWidth, kButtonHeight);
    Item(IDC_VIEW)->setGeometry(right, kMargin + kButtonHeight + kGap, kButtonWidth, kButtonHeight);
}

CLogDlg::~CLogDlg() = default;

CLogView* CLogDlg::View() const
{
    return Control<CLogView>(IDC_TEXT);
}

bool CLogDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    if (QWidget* main = parentWidget(); main && !main->windowIcon().isNull())
        setWindowIcon(main->windowIcon());
    // Until this line m_last is invalid and resizeEvent leaves the children alone, so the
    // constructor's own resize does not shift them.
    m_initial = m_last = size();
    // Never smaller than created (when that fits the screen), never larger than the screen with
    // a margin.
    const CGlobal::Rect& screen = CGlobal::Instance().m_screenRect;
    int screenWidth = screen.right - screen.left;
    int screenHeight = screen.bottom - screen.top;
    // Before the program measured its screen: the one the window is on.
    if ((screenWidth <= 0 || screenHeight <= 0) && this->screen()) {
        screenWidth = this->screen()->geometry().width();
        screenHeight = this->screen()->geometry().height();
    }
    if (m_initial.width() > 0 && m_initial.height() > 0 && m_initial.width() < screenWidth &&
        m_initial.height() < screenHeight)
        setMinimumSize(m_initial);
    if (screenWidth > 0 && screenHeight > 0)
        setMaximumSize(screenWidth + 20, screenHeight + 100);
    if (!m_gripper) {
        m_gripper = new CGripperCtrl;
        m_gripper->Create(this);
    }
    RestoreWindowPosition(this, m_pWindowPos);
    // Arms showEvent to apply the stored size at the next show.
    m_restored = false;
    return true;
}

void CLogDlg::showEvent(QShowEvent* event)
{
    platform::Dialog::showEvent(event);
    // The stored size is the frame's: restored once the frame is known.
    if (m_restored)
        return;
    // Later shows return early, so a size the user has since chosen is kept.
    m_restored = true;
    if (m_pWindowPos && m_pWindowSize)
        RestoreWindowRect(this, *m_pWindowPos, m_pWindowSize);
}

void CLogDlg::AppendText(std::uintptr_t kind, const QString& text)
{
    if (text.isEmpty())
        return;
    // A default QColor is invalid and stands for the view's own colour.
    QColor color;
    if (kind == kStampPart)
        color = QColor(128, 128, 128);
    else if (kind == kMessagePart && text.startsWith('['))
        color = QColor(0, 0, 255);
    View()->AppendColored(text, color);
}

// Applies a size change to the children. Growing from 560 x 320 to 600 x 350 passes 40 and 30: the
// view goes from 465 x 306 to 505 x 336, and the buttons move from x 478 to 518 at the same
// height.
void CLogDlg::PlaceChildren(int dx, int dy)
{
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // The gripper places itself through Reposition, and a child that is a window of its own
        // has a position independent of this one.
        if (!widget || widget == m_gripper || widget->isWindow())
            continue;
        QRect r = widget->geometry();
        if (widget == View())
            r.setSize(r.size() + QSize(dx, dy));
        else
            r.translate(dx, 0);
        widget->setGeometry(r);
    }
}

void CLogDlg::resizeEvent(QResizeEvent* event)
{
    platform::Dialog::resizeEvent(event);
    // While minimised m_last stays as it is, so the next difference is still measured from the
    // size the children were last laid out for.
    if (isMinimized() || !m_last.isValid())
        return;
    const QSize now = event->size();
    PlaceChildren(now.width() - m_last.width(), now.height() - m_last.height());
    m_last = now;
    if (m_gripper)
        m_gripper->Reposition();
}

void CLogDlg::changeEvent(QEvent* event)
{
    platform::Dialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_gripper)
        m_gripper->Reposition();
}

void CLogDlg::Close(int result)
{
    SaveWindowPosition(this, m_pWindowPos);
    if (m_pWindowSize) {
        // The frame of a maximised or minimised window is not the size to reopen with, so the
        // normal size is stored instead.
        const QSize normal = isMaximized() || isMinimized() ? normalGeometry().size() : frameGeometry().size();
        m_pWindowSize[0] = normal.width();
        m_pWindowSize[1] = normal.height();
    }
    EndDialog(result);
}

void CLogDlg::OnOK()
{
    Close(platform::IDOK);
}

void CLogDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
