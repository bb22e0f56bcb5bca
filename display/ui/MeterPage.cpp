/*
 * Edits the meter view's settings through page members that stand between the dialog's controls
 * and CConfig. Opening the page copies CConfig into the members and fills the combo;
 * DoDataExchange then ties the members to their controls. While the page is open, ControlsDiffer
 * reads the controls themselves to decide the modified mark. ApplyPage expects the members to be
 * exchanged already and writes them back to CConfig.
 */
#include "display/ui/MeterPage.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/ui/ComboHelpers.h"
#include "platform/ui/DataExchange.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CMeterPage::CMeterPage() : CViewPage(IDD, {IDC_BACKGROUND, IDC_FOREGROUND, IDC_TEXT})
{
    using platform::IDC_STATIC;
    auto* top = new QVBoxLayout(this);

    top->addWidget(AddColorGroup());

    auto* options = Add<QGroupBox>(IDC_STATIC); // "Options"
    auto* grid = new QGridLayout(options);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "&Accumulate time (ms)"
    AddSpinEdit(grid, 0, IDC_ACCUMULATE_TIME, IDC_ACCUMULATE_SPIN, 1, 1000000);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0); // "&Highlighted value"
    grid->addWidget(Add<QComboBox>(IDC_HIGHLIGHTED), 1, 1, 1, 2);
    top->addWidget(options);
    top->addStretch(1);

    WatchChanges({IDC_ACCUMULATE_TIME, IDC_HIGHLIGHTED}, {});
}

CMeterPage::~CMeterPage() = default;

std::array<platform::COLORREF*, 3> CMeterPage::StoredColors() const
{
    CConfig& c = CConfig::Instance();
    return {&c.MeterBackgroundColor, &c.MeterGraticuleColor, &c.MeterCursorColor};
}

bool CMeterPage::OnInitDialog()
{
    const CConfig& c = CConfig::Instance();
    MeterUpdateTime_ms = c.MeterUpdateTime_ms;
    MeterType = c.MeterType;
    // The rows go in before the base initialisation, so that a row selected by index finds its
    // entry.
    FillComboTexts(Control<QComboBox>(IDC_HIGHLIGHTED), CGlobal::Instance().MeterStatisticTable, MeterType);
    platform::PropertyPage::OnInitDialog();
    LoadColors();
    // Comes last because the comparison needs both the filled controls and the loaded Colors.
    UpdateModified();
    return true;
}

void CMeterPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_ACCUMULATE_TIME, MeterUpdateTime_ms);
    DDX_CBIndex(dx, IDC_HIGHLIGHTED, MeterType);
}

bool CMeterPage::ControlsDiffer() const
{
    const CConfig& c = CConfig::Instance();
    return ColorsDiffer() || EditInt(IDC_ACCUMULATE_TIME) != static_cast<int>(c.MeterUpdateTime_ms) ||
           ComboRow(IDC_HIGHLIGHTED) != c.MeterType;
}

// Only a colour change sets a bit; a new accumulate time or highlighted value is stored but
// returns 0.
std::uint32_t CMeterPage::ApplyPage()
{
    CConfig& c = CConfig::Instance();
    std::uint32_t bits = 0;
    if (ColorsDiffer()) {
        StoreColors();
        bits |= kColorsChanged;
    }
    // A negative row means the combo has no selection, and the stored one is kept.
    if (MeterType >= 0)
        c.MeterType = MeterType;
    c.MeterUpdateTime_ms = MeterUpdateTime_ms;
    return bits;
}
