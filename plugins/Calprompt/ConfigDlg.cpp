/*
 * Builds and runs the dialog in which the operator enters the limits, identity and dates of the
 * hand-set instruments. The constructor creates the controls, OnInitDialog prepares them for
 * display, and OnOK validates the input before it closes the dialog. Texts, numbers and the check
 * box travel through DoDataExchange, but the dates do not: OnInitDialog and OnOK copy them by
 * hand. The row tables serve both for creating the spin controls and for setting their ranges.
 */
#include "plugins/Calprompt/ConfigDlg.h"

#include "kvx/CalibratorDate.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "plugins/Calprompt/NumSpinCtrl.h"
#include "plugins/Calprompt/PluginTexts.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <span>

namespace calprompt {

namespace {

using D = CConfigDlg;

// One limit row: an edit box and the spin control beside it. The range and step go to the spin
// control only; typed values are checked in DoDataExchange with bounds of its own. The frequency
// spins get 0.1 to 10000, for example, while a typed maximum may reach kMaxFrequencyMHz.
struct SpinRow
{
    int edit, spin;
    double minimum, maximum, step;
};
constexpr SpinRow kDcRows[] = {{D::IDC_MIN_LEVEL, D::IDC_SPIN_MIN_LEVEL, -100.0, 100.0, 0.1},
                               {D::IDC_MAX_LEVEL, D::IDC_SPIN_MAX_LEVEL, -100.0, 100.0, 0.1}};
constexpr SpinRow kWaveformRows[] = {{D::IDC_MIN_FREQUENCY, D::IDC_SPIN_MIN_FREQUENCY, 0.1, 10000.0, 0.01},
                                     {D::IDC_MAX_FREQUENCY, D::IDC_SPIN_MAX_FREQUENCY, 0.1, 10000.0, 0.01},
                                     {D::IDC_MIN_AMPLITUDE, D::IDC_SPIN_MIN_AMPLITUDE, 0.1, 100.0, 0.1},
                                     {D::IDC_MAX_AMPLITUDE, D::IDC_SPIN_MAX_AMPLITUDE, 0.1, 100.0, 0.1}};
constexpr SpinRow kTriggerRows[] = {{D::IDC_MIN_TRIGGER, D::IDC_SPIN_MIN_TRIGGER, -100.0, 100.0, 0.1},
                                    {D::IDC_MAX_TRIGGER, D::IDC_SPIN_MAX_TRIGGER, -100.0, 100.0, 0.1}};

QDate TodayDate()
{
    const CalibratorDateParts today = CalibratorToday();
    return QDate(today.year, today.month, today.day);
}

// The picker shows the date when it names a day it can show; else it keeps today.
void SetPicker(QDateEdit* picker, CALIBRATOR_DATE date)
{
    const CalibratorDateParts d = CalibratorUnpackDate(date);
    const QDate day(d.year, d.month, d.day);
    // A QDate with a month or day of 0 is invalid, so an unset date stops here and the picker
    // stays as the constructor left it.
    if (day.isValid() && day >= picker->minimumDate() && day <= picker->maximumDate())
        picker->setDate(day);
}

// A picker has no empty state, so after OK a date that was unset becomes the day on display.
CALIBRATOR_DATE PickedDate(const QDateEdit* picker)
{
    const QDate day = picker->date();
    return CalibratorPackDate(day.year(), day.month(), day.day());
}

} // namespace

CConfigDlg::CConfigDlg(QWidget* parent) : platform::Dialog(IDD, parent, PluginTexts())
{
    using platform::IDC_STATIC;
    auto* identification = Add<QGroupBox>(IDC_STATIC);
    auto* idGrid = new QGridLayout(identification);
    const int texts[] = {IDC_MANUFACTURER, IDC_MODEL, IDC_SERIAL_NUMBER};
    int row = 0;
    for (const int id : texts) {
        idGrid->addWidget(Add<QLabel>(IDC_STATIC), row, 0);
        idGrid->addWidget(Add<QLineEdit>(id), row, 1);
        ++row;
    }
    // The row count runs on from the three text boxes, which puts the pickers in rows 3 and 4 of
    // the same grid.
    for (const int id : {IDC_LAST_CALIBRATION, IDC_NEXT_CALIBRATION}) {
        idGrid->addWidget(Add<QLabel>(IDC_STATIC), row, 0);
        auto* picker = Add<QDateEdit>(id);
        picker->setDisplayFormat(locale().dateFormat(QLocale::ShortFormat));
        picker->setAlignment(Qt::AlignRight);
        picker->setCalendarPopup(true);
        // SetPicker tests stored dates against these two limits, so they also decide which dates
        // from the file can be shown.
        picker->setMinimumDate(QDate(1601, 1, 1));
        picker->setMaximumDate(QDate(9999, 12, 31));
        idGrid->addWidget(picker, row, 1);
        ++row;
    }

    auto* limits = Add<QGroupBox>(IDC_STATIC);
    auto* limitsBox = new QVBoxLayout(limits);
    // The tables differ in length (two, four and two rows); spans let one loop build a group box
    // from each.
    for (const auto& rows : {std::span<const SpinRow>(kDcRows), std::span<const SpinRow>(kWaveformRows),
                             std::span<const SpinRow>(kTriggerRows)}) {
        auto* group = Add<QGroupBox>(IDC_STATIC);
        auto* grid = new QGridLayout(group);
        // Each group has a grid of its own, so the rows start again at 0.
        row = 0;
        for (const SpinRow& r : rows) {
            grid->addWidget(Add<QLabel>(IDC_STATIC), row, 0);
            auto* edit = Add<QLineEdit>(r.edit);
            edit->setAlignment(Qt::AlignRight);
            auto* spin = Add<CNumSpinCtrl>(r.spin);
            // The edit box has to exist first, because the spin control is given it as its buddy.
            spin->SetBuddy(edit);
            grid->addWidget(edit, row, 1);
            grid->addWidget(spin, row, 2);
            ++row;
        }
        limitsBox->addWidget(group);
    }

    auto* options = Add<QGroupBox>(IDC_STATIC);
    auto* optionsBox = new QVBoxLayout(options);
    optionsBox->addWidget(Add<QCheckBox>(IDC_NO_PROMPT));

    auto* top = new QVBoxLayout(this);
    top->addWidget(identification);
    top->addWidget(limits);
    top->addWidget(options);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
    // Without this a QDateEdit would start at the first day of 2000. SetPicker relies on today
    // being set already, as it leaves the picker untouched for a date it cannot show.
    for (const int id : {IDC_LAST_CALIBRATION, IDC_NEXT_CALIBRATION})
        Control<QDateEdit>(id)->setDate(TodayDate());
}

bool CConfigDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    for (const auto& rows : {std::span<const SpinRow>(kDcRows), std::span<const SpinRow>(kWaveformRows),
                             std::span<const SpinRow>(kTriggerRows)})
        for (const SpinRow& r : rows)
            Control<CNumSpinCtrl>(r.spin)->SetRange(r.minimum, r.maximum, r.step);
    SetPicker(Control<QDateEdit>(IDC_NEXT_CALIBRATION), NextCalDate);
    SetPicker(Control<QDateEdit>(IDC_LAST_CALIBRATION), LastCalDate);
    return true;
}

// Runs in both directions: members to controls when the dialog is filled, controls to members when
// it is read. Each check directly follows the exchange of the same member, as is the rule in MFC,
// where a failed check belongs to the control exchanged last. Keep the pairs together when adding
// a field.
void CConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_MAX_FREQUENCY, MaxFrequency);
    // The values are in MHz here: the lower bound of 0.001 is 1000 Hz, and the ceiling of 1e6 is
    // the 1e12 Hz that the settings reader still accepts.
    DDV_MinMaxDouble(dx, MaxFrequency, 0.001, kMaxFrequencyMHz);
    DDX_Text(dx, IDC_MAX_LEVEL, MaxLevel);
    DDV_MinMaxDouble(dx, MaxLevel, -100.0, 100.0);
    DDX_Text(dx, IDC_MIN_FREQUENCY, MinFrequency);
    DDV_MinMaxDouble(dx, MinFrequency, 0.0, kMaxFrequencyMHz);
    DDX_Text(dx, IDC_MIN_LEVEL, MinLevel);
    DDV_MinMaxDouble(dx, MinLevel, -100.0, 100.0);
    DDX_Text(dx, IDC_MANUFACTURER, Manufacturer);
    DDV_MaxChars(dx, Manufacturer, 64);
    DDX_Text(dx, IDC_MODEL, Model);
    DDV_MaxChars(dx, Model, 64);
    DDX_Text(dx, IDC_SERIAL_NUMBER, SerialNumber);
    DDV_MaxChars(dx, SerialNumber, 64);
    DDX_Text(dx, IDC_MAX_AMPLITUDE, MaxAmplitude);
    DDV_MinMaxDouble(dx, MaxAmplitude, 0.001, 100.0);
    DDX_Text(dx, IDC_MIN_AMPLITUDE, MinAmplitude);
    DDV_MinMaxDouble(dx, MinAmplitude, 0.001, 100.0);
    DDX_Text(dx, IDC_MAX_TRIGGER, MaxTrigger);
    DDV_MinMaxDouble(dx, MaxTrigger, -100.0, 100.0);
    DDX_Text(dx, IDC_MIN_TRIGGER, MinTrigger);
    DDV_MinMaxDouble(dx, MinTrigger, -100.0, 100.0);
    DDX_Check(dx, IDC_NO_PROMPT, NoPrompt);
}

void CConfigDlg::OnOK()
{
    // Reads the controls into the members through DoDataExchange; when a value is refused, the
    // dialog stays open.
    if (!UpdateData(true))
        return;
    // One minimum and maximum to compare, with the message and the box that gets the focus when
    // they are out of order.
    struct Pair
    {
        double minimum, maximum;
        const char* message;
        int focus;
    };
    const Pair pairs[] = {
        {MinFrequency, MaxFrequency, "The maximum frequency must be greater than minimum frequency.",
         IDC_MAX_FREQUENCY},
        {MinLevel, MaxLevel, "The maximum level must be greater than minimum level.", IDC_MAX_LEVEL},
        {MinAmplitude, MaxAmplitude, "The maximum amplitude must be greater than the minimum amplitude.",
         IDC_MAX_AMPLITUDE},
        {MinTrigger, MaxTrigger, "The maximum trigger level must be greater than the minimum trigger level.",
         IDC_MAX_TRIGGER},
    };
    // DoDataExchange checks each number alone; the relation between two of them can be tested only
    // now that all are read. The first pair out of order ends the attempt, so the operator sees
    // one message at a time.
    for (const Pair& p : pairs) {
        if (p.minimum > p.maximum) {
            platform::AfxMessageBox(p.message, platform::MB_OK);
            Item(p.focus)->setFocus();
            return;
        }
    }
    // Taken after the last check, so a refused OK leaves the date members as the caller set them.
    // The numbers and texts have already changed by then, which is why the caller may use the
    // members only after IDOK.
    LastCalDate = PickedDate(Control<QDateEdit>(IDC_LAST_CALIBRATION));
    NextCalDate = PickedDate(Control<QDateEdit>(IDC_NEXT_CALIBRATION));
    EndDialog(platform::IDOK);
}

} // namespace calprompt
