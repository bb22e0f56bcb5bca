/*
 * Shows a read-only summary of what the wizard's earlier pages have collected. The constructor
 * builds a two-column grid with one caption and one value label per row, and OnSetActive fills the
 * values. Nothing is cached: each activation reads the sheet state and the options, plug-in,
 * switch and report pages anew, so a choice changed after going back shows up on return. Ids that
 * cannot be turned into text appear as "?" instead of stopping the wizard.
 */
#include "calibration/wizard/ui/CalConfirmPage.h"

#include "calibration/wizard/CalTaskKind.h"
#include "calibration/wizard/ui/CalOptionsPage.h"
#include "calibration/wizard/ui/CalPluginPage.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "calibration/wizard/ui/CalReportPage.h"
#include "calibration/wizard/ui/CalSwitchPluginPage.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "kvx/Electrical.h"
#include "resources/StringIds.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <sstream>

namespace {

// The order here is the order of the grid rows, and each entry consumes one static caption, so the
// captions must come in the same order.
constexpr int kValues[] = {CCalConfirmPage::IDC_MODE,     CCalConfirmPage::IDC_CHANNEL,
                           CCalConfirmPage::IDC_RANGE,    CCalConfirmPage::IDC_IMPEDANCE,
                           CCalConfirmPage::IDC_COUPLING, CCalConfirmPage::IDC_PLUGIN,
                           CCalConfirmPage::IDC_SWITCH,   CCalConfirmPage::IDC_FORMAT};

// Linear search in which the first row with the id wins. An id that is not in the table gives "?",
// so the label is never left blank for that reason.
template <class T> std::string TableText(const CArrayIdValue<T>& table, std::int32_t id)
{
    for (const auto& row : table)
        if (row.m_id == id)
            return row.m_value;
    return "?";
}

// The driver library's text of a range; "?" for a value it cannot name.
std::string RangeText(std::uint32_t range)
{
    // The stream output is inside the try block too, so a failure in the conversion or in the
    // formatting ends in the same "?".
    try {
        std::ostringstream text;
        text << kvx::from_c<kvx::input_range_t>(static_cast<std::int32_t>(range));
        return text.str();
    } catch (...) {
        return "?";
    }
}

// Turns the driver's impedance code into ohms and formats that number; a code the conversion
// rejects by throwing gives "?".
std::string ImpedanceText(std::int32_t impedance)
{
    try {
        return FormatSiValue(kvx::impedance_ohms(kvx::from_c<kvx::impedance_t>(impedance)), "Ω");
    } catch (...) {
        return "?";
    }
}

} // namespace

CCalConfirmPage::CCalConfirmPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalConfirmTitle), LoadResString(sid::CalConfirmSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Selections:"
    auto* grid = new QGridLayout;
    int row = 0;
    for (const int id : kValues) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        auto* value = Add<QLabel>(id);
        // By default a QLabel guesses whether its text is rich text. Plain text makes a plug-in or
        // switch name containing angle brackets appear literally.
        value->setTextFormat(Qt::PlainText);
        // The row advances only here, after the caption has used the same number, which keeps
        // caption and value side by side.
        grid->addWidget(value, row++, 1);
    }
    top->addLayout(grid);
    auto* line = Add<QLabel>(platform::IDC_STATIC);
    line->setWordWrap(true);
    top->addWidget(line);
    top->addStretch(1);
}

bool CCalConfirmPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    const CCalSheetState& state = m_sheet.State();
    const CCalOptionsPage& options = m_sheet.OptionsPage();
    const CGlobal& global = CGlobal::Instance();
    // Several tasks are shown as a count, a single one by name. With a count of zero neither
    // branch runs and the label keeps its present text.
    if (state.taskCount > 1)
        SetItemText(IDC_MODE, FormatResString(sid::CalMultipleTasks, state.taskCount));
    else if (state.taskCount == 1)
        SetItemText(IDC_MODE, GetCalTaskName(state.taskKind));
    // The "all" flag is tested first, so the single selection is ignored while the flag is set.
    // Range, impedance and coupling follow the same pattern below.
    SetItemText(IDC_CHANNEL, options.m_allChannels
                                 ? LoadResString(sid::CalAllChannels)
                                 : TableText(global.ChannelNameTable, options.m_selectedChannel));
    SetItemText(IDC_RANGE,
                options.m_allRanges ? LoadResString(sid::CalAllRanges) : RangeText(options.m_selectedRange));
    // For a capacitance task the row shows a fixed 1e6 Ω, and the impedance chosen on the options
    // page is not consulted.
    if (state.taskKind == CAL_TASK_CAPACITANCE)
        SetItemText(IDC_IMPEDANCE, FormatSiValue(1e6, "Ω"));
    else
        SetItemText(IDC_IMPEDANCE, options.m_allImpedances ? LoadResString(sid::CalAllImpedances)
                                                           : ImpedanceText(options.m_impedance));
    // Impedance and capacitance tasks show DC coupling, whatever coupling the options page holds.
    if (state.taskKind == CAL_TASK_IMPEDANCE || state.taskKind == CAL_TASK_CAPACITANCE)
        SetItemText(IDC_COUPLING, LoadResString(sid::CouplingDc));
    else
        SetItemText(IDC_COUPLING, options.m_allCouplings
                                      ? LoadResString(sid::CalAllCouplings)
                                      : TableText(global.CouplingTable, options.m_selectedCoupling));
    SetItemText(IDC_PLUGIN, m_sheet.PluginPage().m_displayName);
    SetItemText(IDC_SWITCH, m_sheet.SwitchPage().m_displayName);
    // Format 0 is HTML; every other value is shown as text.
    SetItemText(IDC_FORMAT, m_sheet.ReportPage().m_format == 0 ? "HTML" : "Text");
    return platform::PropertyPage::OnSetActive();
}
