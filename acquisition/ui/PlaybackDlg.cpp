/*
 * Steps through numbered records by button, typed number or timer. Every way of choosing a record
 * ends in Apply, which checks the range, updates the fields and calls ShowRecord with the 0-based
 * index. The animation is nothing but a repeating timer: whether it is active decides, together
 * with Running, which controls UpdateControls enables. That is why the timer is started or stopped
 * before UpdateControls is called.
 */
#include "acquisition/ui/PlaybackDlg.h"

#include "core/ui/TransportIcon.h"
#include "core/ui/WindowPosition.h"

#include "core/ResString.h"
#include "core/WindowPos.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "platform/ui/TextCatalog.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using platform::IDC_STATIC;
using platform::IDCANCEL;
using platform::IDOK;

CPlaybackDlg::CPlaybackDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{

    auto* grid = new QGridLayout;
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "&Current"
    auto* current = Add<QLineEdit>(IDC_CURRENT);
    m_currentSpin = Add<platform::SpinButton>(IDC_CURRENT_SPIN);
    m_currentSpin->SetBuddy(current);
    grid->addWidget(current, 0, 1);
    grid->addWidget(m_currentSpin, 0, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 3); // "Total"
    auto* total = Add<QLineEdit>(IDC_TOTAL);
    total->setReadOnly(true);
    grid->addWidget(total, 0, 4);

    auto* steps = new QHBoxLayout;
    for (const int id : {IDC_FIRST, IDC_PREVIOUS, IDC_NEXT, IDC_LAST})
        steps->addWidget(Add<QPushButton>(id));

    auto* animation = new QGridLayout;
    animation->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "Delay (ms)"
    auto* delay = Add<QLineEdit>(IDC_DELAY);
    m_delaySpin = Add<platform::SpinButton>(IDC_DELAY_SPIN);
    m_delaySpin->SetBuddy(delay);
    animation->addWidget(delay, 0, 1);
    animation->addWidget(m_delaySpin, 0, 2);
    animation->addWidget(Add<QCheckBox>(IDC_REPEAT), 0, 3);
    auto* transport = new QHBoxLayout;
    for (const int id : {IDC_FORWARD, IDC_REVERSE, IDC_STOP})
        transport->addWidget(Add<QPushButton>(id));

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(steps);
    top->addLayout(animation);
    top->addLayout(transport);
    top->addLayout(ButtonRow({IDOK, IDCANCEL}));

    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &CPlaybackDlg::OnTimerTick);

    // Runs for changes made by the program as well as by the user; OnCurrentEdited has to tell
    // them apart.
    OnChanged(IDC_CURRENT, [this] { OnCurrentEdited(); });
    OnClicked(IDC_FIRST, [this] { Apply(1); });
    OnClicked(IDC_PREVIOUS, [this] { Apply(Current - 1); });
    OnClicked(IDC_NEXT, [this] { Apply(Current + 1); });
    OnClicked(IDC_LAST, [this] { Apply(Total); });
    OnClicked(IDC_FORWARD, [this] { StartAnimation(true); });
    OnClicked(IDC_REVERSE, [this] { StartAnimation(false); });
    // The focus moves after StopAnimation because OK is disabled while the timer runs and could
    // not take it earlier.
    OnClicked(IDC_STOP, [this] {
        StopAnimation();
        Focus(IDOK);
    });
    // Repeat is stored at once, without waiting for the data exchange, because UpdateControls uses
    // it to decide whether Forward and Reverse make sense at the first or last record.
    OnClicked(IDC_REPEAT, [this] {
        Repeat = Control<QCheckBox>(IDC_REPEAT)->isChecked() ? 1 : 0;
        UpdateControls();
    });
}

CPlaybackDlg::~CPlaybackDlg() = default;

// StartAnimation runs this too, so the 10 to 10000 ms limit holds before the timer gets the delay.
void CPlaybackDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_DELAY, Delay);
    DDV_MinMaxInt(dx, Delay, 10, 10000);
    DDX_Check(dx, IDC_REPEAT, Repeat);
}

bool CPlaybackDlg::OnInitDialog()
{
    struct ButtonIcon
    {
        int id;
        int resource;
    };
    const ButtonIcon icons[] = {{IDC_STOP, 162},     {IDC_FORWARD, 171}, {IDC_REVERSE, 172}, {IDC_NEXT, 173},
                                {IDC_PREVIOUS, 174}, {IDC_LAST, 175},    {IDC_FIRST, 176}};
    for (const auto& [id, resource] : icons)
        Control<QPushButton>(id)->setIcon(DrawTransportIcon(resource));
    CHtmlHelpDialog::OnInitDialog();
    // During an acquisition the field stays empty, as no record can be selected then.
    SetCurrentText(Running ? QString() : QString::number(Current));
    Control<QLineEdit>(IDC_TOTAL)->setText(QString::number(Total));
    // A Total of 0 still gives the valid range 1 to 1.
    m_currentSpin->SetRange(1, std::max(Total, 1));
    m_delaySpin->SetRange(10, 10000);
    // Controls with a text of their own in the string table show it as their tooltip.
    for (const int id : {IDC_FIRST, IDC_FORWARD, IDC_LAST, IDC_NEXT, IDC_PREVIOUS, IDC_REVERSE, IDC_STOP,
                         IDC_REPEAT, IDC_DELAY, IDC_CURRENT, IDC_DELAY_SPIN, IDC_CURRENT_SPIN, IDC_TOTAL}) {
        if (const char* tip = platform::ProgramTexts().FindString(static_cast<std::uint32_t>(id)))
            Item(id)->setToolTip(QString::fromUtf8(tip));
    }
    UpdateControls();
    if (WindowPosition && WindowPosition->x != -1 && WindowPosition->y != -1)
        RestoreWindowPosition(this, WindowPosition);
    return true;
}

// The flag is up only while setText runs, which emits its change signal synchronously, so
// OnCurrentEdited ignores text that comes from the dialog itself.
void CPlaybackDlg::SetCurrentText(const QString& text)
{
    m_settingText = true;
    Control<QLineEdit>(IDC_CURRENT)->setText(text);
    m_settingText = false;
}

void CPlaybackDlg::Focus(int id)
{
    if (QWidget* item = Item(id))
        item->setFocus();
}

void CPlaybackDlg::OnCurrentEdited()
{
    if (m_settingText || !isVisible())
        return;
    const QString text = Control<QLineEdit>(IDC_CURRENT)->text().trimmed();
    if (text.isEmpty())
        return; // still being typed
    bool ok = false;
    const int value = text.toInt(&ok);
    // With Total 20, typing 25 passes through 2, which is applied, then fails at 25; the message
    // appears and the field returns to 2.
    if (!ok || value < 1 || value > Total) {
        platform::AfxMessageBox(FormatResString(sid::InvalidRecordNumber, Total), platform::MB_OK);
        SetCurrentText(QString::number(Current));
        return;
    }
    if (value != Current)
        Apply(value);
}

// Values out of range are dropped silently, so the buttons can pass Current - 1 or Current + 1
// unchecked. Current is stored before the controls are touched, so an edit notification they cause
// finds an equal value and does not come back here.
void CPlaybackDlg::Apply(int value)
{
    if (value < 1 || value > Total)
        return;
    const bool changed = value != Current;
    Current = value;
    SetCurrentText(QString::number(Current));
    m_currentSpin->SetPos(Current);
    UpdateControls();
    if (changed && ShowRecord)
        ShowRecord(Current - 1);
    // At either end UpdateControls has just disabled two step buttons, perhaps the one clicked, so
    // OK takes the focus. With Total 5, Next from 4 shows index 4 and lands here. An animation
    // keeps its focus on Stop.
    if (!Animating() && (Current == 1 || Current == Total))
        Focus(IDOK);
}

void CPlaybackDlg::StartAnimation(bool forward)
{
    m_forward = forward;
    // A delay that fails the exchange leaves the timer as it was.
    if (!UpdateData(true))
        return;
    m_timer.start(Delay);
    UpdateControls();
    Focus(IDC_STOP);
}

void CPlaybackDlg::StopAnimation()
{
    m_timer.stop();
    UpdateControls();
}

// Without Repeat the last record stays up for one full delay: with Total 5 one tick shows record
// 5, and the next finds nothing further and stops. With Repeat that next tick wraps to the other
// end.
void CPlaybackDlg::OnTimerTick()
{
    if (m_forward) {
        if (Current < Total)
            Apply(Current + 1);
        else if (Repeat && Total != 1)
            Apply(1);
        else
            StopAnimation();
    } else {
        if (Current > 1)
            Apply(Current - 1);
        else if (Repeat)
            Apply(Total);
        else
            StopAnimation();
    }
}

void CPlaybackDlg::UpdateControls()
{
    const bool animating = Animating();
    const bool selecting = !Running && !animating;
    EnableItem(IDC_CURRENT, selecting && Total >= 2);
    EnableItem(IDC_CURRENT_SPIN, selecting && Total >= 2);
    EnableItem(IDC_FIRST, selecting && Current >= 2);
    EnableItem(IDC_PREVIOUS, selecting && Current >= 2);
    EnableItem(IDC_NEXT, selecting && Current < Total);
    EnableItem(IDC_LAST, selecting && Current < Total);
    EnableItem(IDC_DELAY, selecting);
    EnableItem(IDC_DELAY_SPIN, selecting);
    EnableItem(IDC_REPEAT, selecting);
    // With Total 5 and Current 5, Forward is available only with Repeat, when its first tick goes
    // to 1; Reverse is available either way.
    EnableItem(IDC_FORWARD, selecting && Total >= 2 && (Repeat || Current < Total));
    EnableItem(IDC_REVERSE, selecting && Total >= 2 && (Repeat || Current > 1));
    EnableItem(IDC_STOP, animating);
    EnableItem(IDOK, !animating);
    EnableItem(IDCANCEL, !animating);
}

void CPlaybackDlg::OnOK()
{
    m_timer.stop();
    // The position is handed to the caller only on OK; OnCancel leaves it untouched.
    if (WindowPosition) {
        WindowPosition->x = pos().x();
        WindowPosition->y = pos().y();
    }
    CHtmlHelpDialog::OnOK();
}

void CPlaybackDlg::OnCancel()
{
    m_timer.stop();
    CHtmlHelpDialog::OnCancel();
}
