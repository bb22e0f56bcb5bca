#include "acquisition/ui/PlaybackDlg.h"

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
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using platform::IDC_STATIC;
using platform::IDCANCEL;
using platform::IDOK;

namespace {

enum Icon
{
    StopIcon,
    ForwardIcon,
    ReverseIcon,
    NextIcon,
    PreviousIcon,
    LastIcon,
    FirstIcon
};

// The transport symbols, drawn for the button size: triangles pointing the way of the step,
// bars for the ends and the stop square.
QIcon DrawIcon(Icon icon)
{
    constexpr int n = 16;
    QPixmap pixmap(n, n);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    auto triangle = [&](double x0, double x1) {
        QPainterPath path;
        path.moveTo(x0, 3);
        path.lineTo(x1, n / 2.0);
        path.lineTo(x0, n - 3);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (icon) {
    case StopIcon:
        p.drawRect(QRectF(4, 4, 8, 8));
        break;
    case ForwardIcon:
        triangle(4, 13);
        break;
    case ReverseIcon:
        triangle(12, 3);
        break;
    case NextIcon:
        triangle(3, 9);
        triangle(8, 14);
        break;
    case PreviousIcon:
        triangle(13, 7);
        triangle(8, 2);
        break;
    case LastIcon:
        triangle(3, 11);
        p.drawRect(QRectF(11, 3, 2, n - 6));
        break;
    case FirstIcon:
        triangle(13, 5);
        p.drawRect(QRectF(3, 3, 2, n - 6));
        break;
    }
    return QIcon(pixmap);
}

} // namespace

CPlaybackDlg::CPlaybackDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    for (int i = 0; i < static_cast<int>(m_icons.size()); ++i)
        m_icons[static_cast<std::size_t>(i)] = DrawIcon(static_cast<Icon>(i));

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

    OnChanged(IDC_CURRENT, [this] { OnCurrentEdited(); });
    OnClicked(IDC_FIRST, [this] { Apply(1); });
    OnClicked(IDC_PREVIOUS, [this] { Apply(Current - 1); });
    OnClicked(IDC_NEXT, [this] { Apply(Current + 1); });
    OnClicked(IDC_LAST, [this] { Apply(Total); });
    OnClicked(IDC_FORWARD, [this] { StartAnimation(true); });
    OnClicked(IDC_REVERSE, [this] { StartAnimation(false); });
    OnClicked(IDC_STOP, [this] {
        StopAnimation();
        Focus(IDOK);
    });
    OnClicked(IDC_REPEAT, [this] {
        Repeat = Control<QCheckBox>(IDC_REPEAT)->isChecked() ? 1 : 0;
        UpdateControls();
    });
}

CPlaybackDlg::~CPlaybackDlg() = default;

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
        Icon icon;
        int id;
    };
    const ButtonIcon icons[] = {{StopIcon, IDC_STOP},         {ForwardIcon, IDC_FORWARD},
                                {ReverseIcon, IDC_REVERSE},   {NextIcon, IDC_NEXT},
                                {PreviousIcon, IDC_PREVIOUS}, {LastIcon, IDC_LAST},
                                {FirstIcon, IDC_FIRST}};
    for (const auto& [icon, id] : icons)
        Control<QPushButton>(id)->setIcon(m_icons[static_cast<std::size_t>(icon)]);
    CHtmlHelpDialog::OnInitDialog();
    SetCurrentText(Running ? QString() : QString::number(Current));
    Control<QLineEdit>(IDC_TOTAL)->setText(QString::number(Total));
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
        move(WindowPosition->x, WindowPosition->y);
    return true;
}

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
    if (!ok || value < 1 || value > Total) {
        platform::AfxMessageBox(FormatResString(sid::InvalidRecordNumber, Total), platform::MB_OK);
        SetCurrentText(QString::number(Current));
        return;
    }
    if (value != Current)
        Apply(value);
}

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
    if (!Animating() && (Current == 1 || Current == Total))
        Focus(IDOK);
}

void CPlaybackDlg::StartAnimation(bool forward)
{
    m_forward = forward;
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
    EnableItem(IDC_FORWARD, selecting && Total >= 2 && (Repeat || Current < Total));
    EnableItem(IDC_REVERSE, selecting && Total >= 2 && (Repeat || Current > 1));
    EnableItem(IDC_STOP, animating);
    EnableItem(IDOK, !animating);
    EnableItem(IDCANCEL, !animating);
}

void CPlaybackDlg::OnOK()
{
    m_timer.stop();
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
