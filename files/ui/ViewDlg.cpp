/*
 * Browses the records of a file, by hand or as a timed animation. The two position edits are the
 * hub: the step buttons and the timer write a number into an edit, and its change handler,
 * OnChangePosition, checks it, stores it in m_acquisition or m_record and calls the load or show
 * function. UpdateControls then derives the enabled controls from the position and the timer. The
 * file, settings, start position and functions have to be set before the dialog runs, as
 * OnInitDialog builds the ranges and texts from them.
 */
#include "files/ui/ViewDlg.h"

#include "core/ui/TransportIcon.h"

#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/WindowPos.h"
#include "core/ui/WindowPosition.h"
#include "platform/Messages.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using platform::IDC_STATIC;
using platform::IDCANCEL;
using platform::IDOK;

namespace {

// The spin ranges and the message take an int, so a count of 3000000000 becomes 2147483647 there
// instead of wrapping to a negative number.
int ClampToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// The edit's number as the dialog reads it: signed, 0 when the text is no number.
std::int64_t EditNumber(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    // Text such as "12a" gives 0, which lies below every valid position, so OnChangePosition
    // refuses it.
    return ok ? value : 0;
}

} // namespace

CViewDlg::CViewDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* file = new QHBoxLayout;
    file->addWidget(Add<QLabel>(IDC_STATIC)); // "File:"
    auto* path = Add<QLabel>(IDC_FILE);
    path->setMinimumWidth(320);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    file->addWidget(path, 1);
    top->addLayout(file);

    // One row each for the acquisition and the record: edit, spin, count, first, previous,
    // next, last.
    auto* grid = new QGridLayout;
    auto row = [&](int r, int edit, int spin, int count, std::initializer_list<int> buttons) {
        grid->addWidget(Add<QLabel>(IDC_STATIC), r, 0); // "Acquisition" / "Record"
        auto* e = Add<QLineEdit>(edit);
        auto* s = Add<platform::SpinButton>(spin);
        s->SetBuddy(e);
        grid->addWidget(e, r, 1);
        grid->addWidget(s, r, 2);
        grid->addWidget(Add<QLabel>(IDC_STATIC), r, 3); // "of"
        auto* c = Add<QLineEdit>(count);
        c->setReadOnly(true);
        grid->addWidget(c, r, 4);
        int column = 5;
        for (const int id : buttons)
            grid->addWidget(Add<QPushButton>(id), r, column++);
    };
    row(0, IDC_ACQUISITION, IDC_ACQUISITION_SPIN, IDC_ACQUISITION_COUNT,
        {IDC_FIRST_ACQUISITION, IDC_PREVIOUS_ACQUISITION, IDC_NEXT_ACQUISITION, IDC_LAST_ACQUISITION});
    row(1, IDC_RECORD, IDC_RECORD_SPIN, IDC_RECORD_COUNT,
        {IDC_FIRST_RECORD, IDC_PREVIOUS_RECORD, IDC_NEXT_RECORD, IDC_LAST_RECORD});
    top->addLayout(grid);

    auto* animation = new QGridLayout;
    auto field = [&](int column, int edit, int spin) {
        animation->addWidget(Add<QLabel>(IDC_STATIC), 0, column); // "Delay (ms)" / "Increment"
        auto* e = Add<QLineEdit>(edit);
        auto* s = Add<platform::SpinButton>(spin);
        s->SetBuddy(e);
        animation->addWidget(e, 0, column + 1);
        animation->addWidget(s, 0, column + 2);
    };
    field(0, IDC_DELAY, IDC_DELAY_SPIN);
    animation->addWidget(Add<QCheckBox>(IDC_REPEAT), 0, 3);
    field(4, IDC_INCREMENT, IDC_INCREMENT_SPIN);
    top->addLayout(animation);

    auto* transport = new QHBoxLayout;
    for (const int id : {IDC_REVERSE, IDC_FORWARD, IDC_STOP})
        transport->addWidget(Add<QPushButton>(id));
    top->addLayout(transport);
    top->addLayout(ButtonRow({IDOK, IDCANCEL}));

    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &CViewDlg::OnTimer);

    OnChanged(IDC_ACQUISITION, [this] { OnChangeAcquisition(); });
    OnChanged(IDC_RECORD, [this] { OnChangeRecord(); });
    OnClicked(IDC_FIRST_ACQUISITION, [this] { OnFirstAcquisition(); });
    OnClicked(IDC_PREVIOUS_ACQUISITION, [this] { OnPreviousAcquisition(); });
    OnClicked(IDC_NEXT_ACQUISITION, [this] { OnNextAcquisition(); });
    OnClicked(IDC_LAST_ACQUISITION, [this] { OnLastAcquisition(); });
    OnClicked(IDC_FIRST_RECORD, [this] { OnFirstRecord(); });
    OnClicked(IDC_PREVIOUS_RECORD, [this] { OnPreviousRecord(); });
    OnClicked(IDC_NEXT_RECORD, [this] { OnNextRecord(); });
    OnClicked(IDC_LAST_RECORD, [this] { OnLastRecord(); });
    OnClicked(IDC_FORWARD, [this] { OnForward(); });
    OnClicked(IDC_REVERSE, [this] { OnReverse(); });
    OnClicked(IDC_STOP, [this] { OnStop(); });
    OnClicked(IDC_REPEAT, [this] { UpdateControls(); });
}

CViewDlg::~CViewDlg() = default;

void CViewDlg::SetFile(const std::string& path, std::int64_t recordsPerAcquisition, std::int64_t acquisitions)
{
    m_path = path;
    // At least 1 each, so that OnTimer does not divide by zero and the clamps in OnInitDialog have
    // a lower bound not above the upper.
    m_recordsPerAcquisition = std::max<std::int64_t>(recordsPerAcquisition, 1);
    m_acquisitions = std::max<std::int64_t>(acquisitions, 1);
}

void CViewDlg::SetViewSettings(bool repeat, std::int32_t delay_ms, std::int32_t increment_records)
{
    m_repeat = repeat ? 1 : 0;
    m_delay = delay_ms;
    m_increment = increment_records;
}

void CViewDlg::SetStartPosition(std::int64_t acquisition, std::int64_t record)
{
    m_acquisition = acquisition;
    m_record = record;
}

void CViewDlg::SetEngine(LoadAcquisitionFn load, ShowRecordFn show)
{
    m_load = std::move(load);
    m_show = std::move(show);
}

void CViewDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_ACQUISITION, m_acquisition);
    DDX_Text(dx, IDC_RECORD, m_record);
    DDV_MinMaxLongLong(dx, m_record, 1, 100000);
    DDX_Text(dx, IDC_DELAY, m_delay);
    // The minimum of 1 for delay and increment keeps StartAnimation from running with no wait or
    // no movement, since it gives up when this exchange fails.
    DDV_MinMaxInt(dx, m_delay, 1, 10000);
    DDX_Check(dx, IDC_REPEAT, m_repeat);
    DDX_Text(dx, IDC_INCREMENT, m_increment);
    DDV_MinMaxInt(dx, m_increment, 1, 1000000);
}

bool CViewDlg::OnInitDialog()
{
    const std::pair<int, int> icons[] = {
        {IDC_FIRST_ACQUISITION, 176},
        {IDC_PREVIOUS_ACQUISITION, 174},
        {IDC_NEXT_ACQUISITION, 173},
        {IDC_LAST_ACQUISITION, 175},
        {IDC_FIRST_RECORD, 176},
        {IDC_PREVIOUS_RECORD, 174},
        {IDC_NEXT_RECORD, 173},
        {IDC_LAST_RECORD, 175},
        {IDC_STOP, 162},
        {IDC_FORWARD, 171},
        {IDC_REVERSE, 172},
    };
    for (const auto& [id, resource] : icons)
        Control<QPushButton>(id)->setIcon(DrawTransportIcon(resource));
    // Done before the base call, so that the edits are filled with valid numbers: a start record
    // of 50 in a file of 20 becomes 20.
    m_acquisition = std::clamp<std::int64_t>(m_acquisition, 1, m_acquisitions);
    m_record = std::clamp<std::int64_t>(m_record, 1, m_recordsPerAcquisition);
    CHtmlHelpDialog::OnInitDialog();

    Control<platform::SpinButton>(IDC_ACQUISITION_SPIN)->SetRange(1, ClampToInt(m_acquisitions));
    Control<platform::SpinButton>(IDC_RECORD_SPIN)->SetRange(1, ClampToInt(m_recordsPerAcquisition));
    Control<platform::SpinButton>(IDC_DELAY_SPIN)->SetRange(10, 10000);
    Control<platform::SpinButton>(IDC_INCREMENT_SPIN)->SetRange(1, 1000000);
    SetItemText(IDC_ACQUISITION_COUNT, std::to_string(m_acquisitions));
    SetItemText(IDC_RECORD_COUNT, std::to_string(m_recordsPerAcquisition));
    ShowPath();
    RestoreWindowPosition(this, m_windowPosition);

    // Tooltips: the full path on the "File:" line, and every control whose number has a text.
    for (const auto& [id, control] : Controls()) {
        if (id == IDC_FILE)
            control->setToolTip(QString::fromStdString(m_path));
        else if (id > 0 && id < StaticId(0))
            if (const char* tip = FindResourceString(static_cast<std::uint32_t>(id)))
                control->setToolTip(QString::fromUtf8(tip));
    }
    UpdateControls();
    // Posted rather than called, so that the animation starts like a press of Forward once
    // initialisation is done: until the dialog is visible, OnChangePosition ignores what the timer
    // writes.
    if (m_startAnimating)
        platform::PostMessage(Handle(), platform::WM_COMMAND, IDC_FORWARD, 0);
    return true;
}

void CViewDlg::resizeEvent(QResizeEvent* event)
{
    CHtmlHelpDialog::resizeEvent(event);
    ShowPath();
}

void CViewDlg::ShowPath()
{
    auto* label = qobject_cast<QLabel*>(Item(IDC_FILE));
    if (!label)
        return;
    const QString path = QString::fromStdString(m_path);
    // Shortened from m_path, not from the label's present text, so a wider window brings the
    // hidden part back. The lower limit of 320 applies while the label is narrower than its
    // minimum width, as before the first layout.
    label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(label->width(), 320)));
}

void CViewDlg::SetEditNumber(int editId, std::int64_t value)
{
    // A text that differs from the present one triggers the edit's change handler; the same text
    // triggers nothing. The step buttons and the timer rely on this.
    Control<QLineEdit>(editId)->setText(QString::number(value));
}

void CViewDlg::Focus(int id)
{
    if (QWidget* item = Item(id))
        item->setFocus();
}

void CViewDlg::OnChangeAcquisition()
{
    OnChangePosition(IDC_ACQUISITION, m_acquisition, m_acquisitions, true);
}

void CViewDlg::OnChangeRecord()
{
    OnChangePosition(IDC_RECORD, m_record, m_recordsPerAcquisition, false);
}

void CViewDlg::OnChangePosition(int editId, std::int64_t& current, std::int64_t count, bool acquisition)
{
    const QString text = Control<QLineEdit>(editId)->text();
    // An empty field passes without a message, since the user may clear it before typing a new
    // number; changes made before the dialog is shown are ignored as well.
    if (!isVisible() || text.trimmed().isEmpty())
        return;
    const std::int64_t n = EditNumber(text);
    if (n < 1 || n > count) {
        platform::AfxMessageBox(FormatResString(sid::InvalidRecordNumber, ClampToInt(count)),
                                platform::MB_OK);
        // Writing the old number back calls this method again, but then n equals current, so
        // neither the message nor a load is repeated.
        SetEditNumber(editId, current);
        return;
    }
    if (n != current) {
        current = n;
        UpdateControls();
        if (acquisition) {
            // The dialog counts from 1, the functions from 0: acquisition 3 with record 5 is
            // loaded as 2 and 4.
            if (m_load)
                m_load(m_path, n - 1, m_record - 1);
        } else if (m_show) {
            m_show(n - 1);
        }
    }
    // The pressed step button took the default; at either end OK has it again.
    if (!Animating() && (n == 1 || n == count))
        Control<QPushButton>(IDOK)->setDefault(true);
}

// The button is made default before the edit is written, because the edit's handler may hand the
// default back to OK: Next at 19 of 20 writes 20, and OK has it in the end. The reverse order
// would leave it with the button.
void CViewDlg::StepTo(int buttonId, int editId, std::int64_t target, std::int64_t current, std::int64_t count)
{
    // A pressed button becomes the default one until a step reaches either end.
    if (auto* button = Control<QPushButton>(buttonId); button->isEnabled())
        button->setDefault(true);
    // A step past an end does nothing, so the callers pass m_record - 1 without a test: at record
    // 1 the target 0 is dropped.
    if (target < 1 || target > count || target == current)
        return;
    SetEditNumber(editId, target);
}

void CViewDlg::StartAnimation(bool forward)
{
    // Brings delay, increment and repeat from the controls into the members that OnTimer uses; a
    // value out of range keeps the animation from starting.
    if (!UpdateData(true))
        return;
    m_forward = forward;
    if (m_delay <= 0)
        return;
    m_timer.start(m_delay);
    if (!m_timer.isActive()) {
        LogPrintf("[344] SetTimer failed -- %d", 0);
        return;
    }
    // Comes after the start because UpdateControls asks Animating(); it disables the pressed
    // button and enables Stop, which can take the focus only then.
    UpdateControls();
    Focus(IDC_STOP);
}

void CViewDlg::StopTimer()
{
    m_timer.stop();
}

void CViewDlg::OnFirstAcquisition()
{
    StepTo(IDC_FIRST_ACQUISITION, IDC_ACQUISITION, 1, m_acquisition, m_acquisitions);
}

void CViewDlg::OnPreviousAcquisition()
{
    StepTo(IDC_PREVIOUS_ACQUISITION, IDC_ACQUISITION, m_acquisition - 1, m_acquisition, m_acquisitions);
}

void CViewDlg::OnNextAcquisition()
{
    StepTo(IDC_NEXT_ACQUISITION, IDC_ACQUISITION, m_acquisition + 1, m_acquisition, m_acquisitions);
}

void CViewDlg::OnLastAcquisition()
{
    StepTo(IDC_LAST_ACQUISITION, IDC_ACQUISITION, m_acquisitions, m_acquisition, m_acquisitions);
}

void CViewDlg::OnFirstRecord()
{
    StepTo(IDC_FIRST_RECORD, IDC_RECORD, 1, m_record, m_recordsPerAcquisition);
}

void CViewDlg::OnPreviousRecord()
{
    StepTo(IDC_PREVIOUS_RECORD, IDC_RECORD, m_record - 1, m_record, m_recordsPerAcquisition);
}

void CViewDlg::OnNextRecord()
{
    StepTo(IDC_NEXT_RECORD, IDC_RECORD, m_record + 1, m_record, m_recordsPerAcquisition);
}

void CViewDlg::OnLastRecord()
{
    StepTo(IDC_LAST_RECORD, IDC_RECORD, m_recordsPerAcquisition, m_record, m_recordsPerAcquisition);
}

void CViewDlg::OnForward()
{
    StartAnimation(true);
}

void CViewDlg::OnReverse()
{
    StartAnimation(false);
}

void CViewDlg::OnStop()
{
    if (!Animating())
        return;
    // The order matters: UpdateControls enables OK once the timer has stopped, and only then can
    // OK take the focus.
    StopTimer();
    UpdateControls();
    Focus(IDOK);
}

void CViewDlg::OnTimer()
{
    // In 64 bits: the record total of a long streamed file passes 32 bits.
    const std::int64_t perAcquisition = m_recordsPerAcquisition;
    const std::int64_t total = RecordTotal();
    // The position as one zero-based number across acquisitions: with 10 records each, acquisition
    // 3 and record 9 give 10 * 2 + 8 = 28.
    std::int64_t p = perAcquisition * (m_acquisition - 1) + (m_record - 1);
    bool past = false;
    if (m_forward) {
        p += m_increment;
        past = p >= total;
    } else {
        p -= m_increment;
        past = p < 0;
    }
    // Without repeat a step beyond an end is not shortened but stops the animation where it
    // stands: from 28 with a total of 30, an increment of 5 shows nothing more.
    if (past && !m_repeat) {
        OnStop();
        return;
    }
    // A C++ remainder keeps the sign of p, hence the added total. With a total of 30 and 10
    // records each, 28 + 5 = 33 wraps to 3, acquisition 1 and record 4, and 2 - 5 = -3 wraps to
    // 27, acquisition 3 and record 8. Increments above the total wrap too.
    p = ((p % total) + total) % total;
    const std::int64_t a = p / perAcquisition + 1;
    const std::int64_t r = p % perAcquisition + 1;
    if (a != m_acquisition) {
        // The load of the new acquisition shows record r; the record edit then changes nothing.
        m_record = r;
        SetEditNumber(IDC_ACQUISITION, a);
    }
    // Within the same acquisition m_record still holds the old number here, so this write is what
    // calls m_show.
    SetEditNumber(IDC_RECORD, r);
}

// Derives the enabled states anew from the timer, the repeat box and the position, so it has to
// run after a change to any of them.
void CViewDlg::UpdateControls()
{
    const bool idle = !Animating();
    // Read from the check box, since m_repeat follows it only when data is exchanged.
    const bool repeat = Control<QCheckBox>(IDC_REPEAT)->isChecked();
    const std::int64_t records = m_recordsPerAcquisition;
    const std::int64_t acquisitions = m_acquisitions;
    EnableItem(IDC_RECORD, idle && records > 1);
    EnableItem(IDC_RECORD_SPIN, idle && records > 1);
    EnableItem(IDC_FIRST_RECORD, idle && m_record >= 2);
    EnableItem(IDC_PREVIOUS_RECORD, idle && m_record >= 2);
    EnableItem(IDC_NEXT_RECORD, idle && m_record < records);
    EnableItem(IDC_LAST_RECORD, idle && m_record < records);
    // A file of one record has nothing to choose or animate: only OK and Cancel.
    const bool browsable = idle && (records > 1 || acquisitions > 1);
    EnableItem(IDC_ACQUISITION, browsable);
    EnableItem(IDC_ACQUISITION_SPIN, browsable);
    EnableItem(IDC_FIRST_ACQUISITION, idle && m_acquisition >= 2);
    EnableItem(IDC_PREVIOUS_ACQUISITION, idle && m_acquisition >= 2);
    EnableItem(IDC_NEXT_ACQUISITION, idle && m_acquisition < acquisitions);
    EnableItem(IDC_LAST_ACQUISITION, idle && m_acquisition < acquisitions);
    for (const int id : {IDC_DELAY, IDC_DELAY_SPIN, IDC_REPEAT, IDC_INCREMENT, IDC_INCREMENT_SPIN})
        EnableItem(id, browsable);
    bool forward = false;
    bool backward = false;
    if (repeat) {
        forward = backward = acquisitions >= 2 || records > 1;
    } else {
        // Either level can leave room to move: at record 10 of 10 in acquisition 1 of 2, forward
        // is still possible through the next acquisition.
        forward = (acquisitions >= 2 && m_acquisition < acquisitions) || (records > 1 && m_record < records);
        backward = (acquisitions >= 2 && m_acquisition > 1) || (records > 1 && m_record > 1);
    }
    EnableItem(IDC_FORWARD, idle && forward);
    EnableItem(IDC_REVERSE, idle && backward);
    // While the timer runs, this is the only control set here that stays enabled.
    EnableItem(IDC_STOP, !idle);
    EnableItem(IDOK, idle);
    EnableItem(IDCANCEL, idle);
}

void CViewDlg::OnOK()
{
    StopTimer();
    // The window position is kept on OK; OnCancel leaves the stored one as it was.
    SaveWindowPosition(this, m_windowPosition);
    CHtmlHelpDialog::OnOK();
}

void CViewDlg::OnCancel()
{
    StopTimer();
    CHtmlHelpDialog::OnCancel();
}
