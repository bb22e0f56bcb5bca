/*
 * Edits the scope view's settings, with members as the working copy between the controls and
 * CConfig. Opening the page loads the members, fills the combos before the base initialisation and
 * then derives the colours, enabled controls and modified mark. User changes reach UpdateModified,
 * while the display style and the infinite box also pass through EnablePersistence. ApplyPage runs
 * on exchanged members and groups what changed into bits for the caller.
 */
#include "display/ui/ScopePage.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/ui/ComboHelpers.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Compared with the combo's row, so it must follow the order of DisplayModeTable, which fills that
// combo. If the table were reordered, the period would be enabled for another style.
constexpr int kAccumulate = 1; // the row of "Accumulate" in the display styles

} // namespace

CScopePage::CScopePage() : CViewPage(IDD, {IDC_BACKGROUND, IDC_FOREGROUND, IDC_TEXT})
{
    using platform::IDC_STATIC;
    auto* top = new QVBoxLayout(this);

    top->addWidget(AddColorGroup());

    top->addWidget(AddGraticuleGroup(IDC_GRATICULE_STYLE, IDC_EXPANSION, IDC_EXPANSION_SPIN));

    auto* display = Add<QGroupBox>(IDC_STATIC); // "Display"
    auto* displayGrid = new QGridLayout(display);
    displayGrid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "Styl&e"
    displayGrid->addWidget(Add<QComboBox>(IDC_DISPLAY_STYLE), 0, 1, 1, 2);
    // This label is the seventh control added as IDC_STATIC: the colour group, the graticule group
    // with its two labels, the display group and its style label come first. IDC_PERIOD_LABEL
    // passes that 7 to StaticId, so adding or moving a static above this point means changing the
    // constant too.
    displayGrid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0); // "&Period (ms)"
    AddSpinEdit(displayGrid, 1, IDC_PERIOD, IDC_PERIOD_SPIN, 0, 1000000);
    displayGrid->addWidget(Add<QCheckBox>(IDC_INFINITE), 2, 1, 1, 2);
    top->addWidget(display);

    auto* options = Add<QGroupBox>(IDC_STATIC); // "Options"
    auto* optionRows = new QVBoxLayout(options);
    for (int id : {IDC_TOOLTIPS_IN_SAMPLES, IDC_INTERPOLATE_TRIGGER, IDC_SINC})
        optionRows->addWidget(Add<QCheckBox>(id));
    top->addWidget(options);
    top->addStretch(1);

    // The display style and the infinite box are left out here because their own handlers below
    // also have to switch the persistence controls.
    WatchChanges({IDC_GRATICULE_STYLE, IDC_EXPANSION, IDC_PERIOD},
                 {IDC_TOOLTIPS_IN_SAMPLES, IDC_INTERPOLATE_TRIGGER, IDC_SINC});
    OnChanged(IDC_DISPLAY_STYLE, [this] {
        EnablePersistence();
        UpdateModified();
    });
    OnClicked(IDC_INFINITE, [this] {
        EnablePersistence();
        UpdateModified();
    });
}

CScopePage::~CScopePage() = default;

std::array<platform::COLORREF*, 3> CScopePage::StoredColors() const
{
    CConfig& c = CConfig::Instance();
    return {&c.ScopeBackgroundColor, &c.ScopeGraticuleColor, &c.ScopeCursorColor};
}

bool CScopePage::OnInitDialog()
{
    const CConfig& c = CConfig::Instance();
    const CGlobal& g = CGlobal::Instance();
    GraticuleStyle = c.ScopeGraticuleStyle;
    // The setting is a fraction and the edit shows whole percent: 0.5 becomes 50.
    ExpansionPercent = PercentOf(c.ScopeExpansionPosFraction);
    DisplayStyle = c.DisplayStyle;
    PersistTime_ms = c.PersistTime_ms;
    PersistForever = c.PersistForever;
    ShowTooltipInSamples = c.ShowTooltipInSamples;
    InterpolateTriggerPosition = c.InterpolateTriggerPosition;
    EnableSincInterpolation = c.EnableSincInterpolation;
    FillComboTexts(Control<QComboBox>(IDC_GRATICULE_STYLE), g.GridStyleTable, GraticuleStyle);
    FillComboTexts(Control<QComboBox>(IDC_DISPLAY_STYLE), g.DisplayModeTable, DisplayStyle);
    platform::PropertyPage::OnInitDialog();
    LoadColors();
    // Reads the style combo and the infinite box, so it has to follow the initialisation that puts
    // the loaded values into them.
    EnablePersistence();
    UpdateModified();
    return true;
}

void CScopePage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_CBIndex(dx, IDC_GRATICULE_STYLE, GraticuleStyle);
    DDX_Text(dx, IDC_EXPANSION, ExpansionPercent);
    // Follows the exchange of the same edit, so the check sees the value just read from it.
    DDV_MinMaxInt(dx, ExpansionPercent, 0, 100);
    DDX_CBIndex(dx, IDC_DISPLAY_STYLE, DisplayStyle);
    DDX_Text(dx, IDC_PERIOD, PersistTime_ms);
    DDX_Check(dx, IDC_INFINITE, PersistForever);
    DDX_Check(dx, IDC_TOOLTIPS_IN_SAMPLES, ShowTooltipInSamples);
    DDX_Check(dx, IDC_INTERPOLATE_TRIGGER, InterpolateTriggerPosition);
    DDX_Check(dx, IDC_SINC, EnableSincInterpolation);
}

void CScopePage::EnablePersistence()
{
    // With "Accumulate" chosen and infinite ticked, accumulate is true and period false: the label
    // and the box stay enabled while the edit and its spin are disabled. With another style all
    // four are disabled.
    const bool accumulate = ComboRow(IDC_DISPLAY_STYLE) == kAccumulate;
    const bool period = accumulate && !Checked(IDC_INFINITE);
    EnableItem(IDC_PERIOD_LABEL, accumulate);
    EnableItem(IDC_INFINITE, accumulate);
    EnableItem(IDC_PERIOD, period);
    EnableItem(IDC_PERIOD_SPIN, period);
}

// Uses the controls rather than the members, which hold the values of the last exchange and lag
// behind the user's input. The expansion point is compared in whole percent: a stored 0.294 shows
// as 29 and matches an edit of 29, where comparing fractions would report a change nobody made.
bool CScopePage::ControlsDiffer() const
{
    const CConfig& c = CConfig::Instance();
    return ColorsDiffer() || ComboRow(IDC_GRATICULE_STYLE) != c.ScopeGraticuleStyle ||
           ComboRow(IDC_DISPLAY_STYLE) != c.DisplayStyle ||
           EditInt(IDC_EXPANSION) != PercentOf(c.ScopeExpansionPosFraction) ||
           EditInt(IDC_PERIOD) != static_cast<int>(c.PersistTime_ms) ||
           Checked(IDC_INFINITE) != c.PersistForever ||
           Checked(IDC_TOOLTIPS_IN_SAMPLES) != c.ShowTooltipInSamples ||
           Checked(IDC_INTERPOLATE_TRIGGER) != c.InterpolateTriggerPosition ||
           Checked(IDC_SINC) != c.EnableSincInterpolation;
}

std::uint32_t CScopePage::ApplyPage()
{
    CConfig& c = CConfig::Instance();
    // A combo without a selection keeps the stored row.
    const std::int32_t graticule = GraticuleStyle >= 0 ? GraticuleStyle : c.ScopeGraticuleStyle;
    const std::int32_t display = DisplayStyle >= 0 ? DisplayStyle : c.DisplayStyle;
    std::uint32_t bits = 0;
    // The graticule style shares the colour bit, so either change takes this branch. When only the
    // style changed, StoreColors writes back equal values.
    if (graticule != c.ScopeGraticuleStyle || ColorsDiffer()) {
        StoreColors();
        c.ScopeGraticuleStyle = graticule;
        bits |= kColorsChanged;
    }
    // The three persistence settings are stored together under one bit. PersistForever is an int
    // for the check box exchange and is reduced to a bool before the comparison with the setting.
    if (display != c.DisplayStyle || PersistTime_ms != c.PersistTime_ms ||
        (PersistForever != 0) != c.PersistForever) {
        c.DisplayStyle = display;
        c.PersistTime_ms = PersistTime_ms;
        c.PersistForever = PersistForever != 0;
        bits |= kPersistenceChanged;
    }
    // This and the next two settings are stored without a bit of their own, so changing only them
    // returns 0.
    c.ScopeExpansionPosFraction = FractionOf(ExpansionPercent);
    c.ShowTooltipInSamples = ShowTooltipInSamples != 0;
    c.InterpolateTriggerPosition = InterpolateTriggerPosition != 0;
    if ((EnableSincInterpolation != 0) != c.EnableSincInterpolation) {
        c.EnableSincInterpolation = EnableSincInterpolation != 0;
        bits |= kSincChanged;
    }
    return bits;
}
