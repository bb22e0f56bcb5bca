/*
 * Edits the frequency response report settings of a CCalConfig through a working copy in the
 * dialog's members. LoadFrom fills the copy, DoDataExchange moves it between members and controls,
 * and StoreTo writes it back. Lengths are held in the chosen unit here but in inches in the
 * config, so both transfers convert them. OnOK adds the checks that involve two fields, which the
 * field-by-field range checks cannot make.
 */
#include "calibration/wizard/ui/CalFreqReportDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "core/NumericHelpers.h"
#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

// The base class receives the ids of the width, height and unit controls here, which is why
// ExchangeLengths, CheckLengths and SetLengthSpins are later called without any ids.
CCalFreqReportDlg::CCalFreqReportDlg(QWidget* parent)
    : CCalChartReportDlg(IDD, {IDC_WIDTH, IDC_WIDTH_SPIN, IDC_HEIGHT, IDC_HEIGHT_SPIN, IDC_UNIT}, parent)
{
    CheckRow(IDC_TABLE_PER_CHANNEL);
    CheckRow(IDC_POWER_DATA);
    EditRow(platform::IDC_STATIC, IDC_WIDTH, IDC_WIDTH_SPIN, true);
    ComboRow(0, IDC_UNIT);
    EditRow(platform::IDC_STATIC, IDC_HEIGHT, IDC_HEIGHT_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MINIMUM, IDC_MINIMUM_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MAXIMUM, IDC_MAXIMUM_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MAJOR, IDC_MAJOR_SPIN, true);
    CheckRow(IDC_CHART_PER_RANGE);
    CheckRow(IDC_TITLE);
    CheckRow(IDC_MARKERS);
    CheckRow(IDC_SMOOTH);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalFreqReportDlg::~CCalFreqReportDlg() = default;

void CCalFreqReportDlg::LoadFrom(const CCalConfig& c)
{
    FreqCreateOneTablePerChannel = c.FreqCreateOneTablePerChannel;
    IncludePowerDataInReport = c.IncludePowerDataInReport;
    // The unit has to be copied before the two lengths, because both conversions below read the
    // member.
    ChartSizeUnits = c.ChartSizeUnits;
    ChartWidth = InchesToUnit(c.ChartWidth_inch, ChartSizeUnits);
    ChartHeight = InchesToUnit(c.ChartHeight_inch, ChartSizeUnits);
    ChartMinValueY = c.ChartMinValueY;
    ChartMaxValueY = c.ChartMaxValueY;
    ChartMajorValueY = c.ChartMajorValueY;
    CreateOneChartPerInputRange = c.CreateOneChartPerInputRange;
    ShowChartTitle = c.ShowChartTitle;
    ShowChartMarkers = c.ShowChartMarkers;
    EnableChartInterpolation = c.EnableChartInterpolation;
}

void CCalFreqReportDlg::StoreTo(CCalConfig& c) const
{
    c.FreqCreateOneTablePerChannel = FreqCreateOneTablePerChannel;
    c.IncludePowerDataInReport = IncludePowerDataInReport;
    c.ChartSizeUnits = ChartSizeUnits;
    // The argument order is the reverse of InchesToUnit: here the unit comes first and the length
    // second.
    c.ChartWidth_inch = UnitToInches(ChartSizeUnits, ChartWidth);
    c.ChartHeight_inch = UnitToInches(ChartSizeUnits, ChartHeight);
    c.ChartMinValueY = ChartMinValueY;
    c.ChartMaxValueY = ChartMaxValueY;
    c.ChartMajorValueY = ChartMajorValueY;
    c.CreateOneChartPerInputRange = CreateOneChartPerInputRange;
    c.ShowChartTitle = ShowChartTitle;
    c.ShowChartMarkers = ShowChartMarkers;
    c.EnableChartInterpolation = EnableChartInterpolation;
}

void CCalFreqReportDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Check(dx, IDC_TABLE_PER_CHANNEL, FreqCreateOneTablePerChannel);
    DDX_Check(dx, IDC_POWER_DATA, IncludePowerDataInReport);
    ExchangeLengths(dx);
    DDX_Text(dx, IDC_MINIMUM, ChartMinValueY);
    // Each range check directly follows the exchange of its own field, since it tests the member
    // that the exchange has just filled.
    DDV_MinMaxDouble(dx, ChartMinValueY, -99.9, 99.9);
    DDX_Text(dx, IDC_MAXIMUM, ChartMaxValueY);
    DDV_MinMaxDouble(dx, ChartMaxValueY, -99.9, 99.9);
    DDX_Text(dx, IDC_MAJOR, ChartMajorValueY);
    DDV_MinMaxDouble(dx, ChartMajorValueY, 1.0, 10.0);
    DDX_Check(dx, IDC_CHART_PER_RANGE, CreateOneChartPerInputRange);
    DDX_Check(dx, IDC_TITLE, ShowChartTitle);
    DDX_Check(dx, IDC_MARKERS, ShowChartMarkers);
    DDX_Check(dx, IDC_SMOOTH, EnableChartInterpolation);
}

bool CCalFreqReportDlg::OnInitDialog()
{
    FillUnits();
    CCalChartReportDlg::OnInitDialog();
    SetSpins();
    return true;
}

void CCalFreqReportDlg::OnOK()
{
    // The exchange must succeed first, because the comparisons below read the members and not the
    // text in the controls. A failure leaves the dialog open.
    if (!UpdateData(true) || !CheckLengths())
        return;
    // Equal limits pass this test but fail the next one: with both at 5 the range is 0, and even
    // the smallest allowed step, 1, is larger.
    if (ChartMinValueY > ChartMaxValueY) {
        platform::AfxMessageBox(LoadResString(sid::ChartMaxNotAboveMin));
        Item(IDC_MAXIMUM)->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A step as large as the range is accepted: -5 to 5 gives 10, so a step of 10 passes, while -1
    // to 1 with a step of 3 is refused.
    if (ChartMajorValueY > ChartMaxValueY - ChartMinValueY) {
        platform::AfxMessageBox(LoadResString(sid::ChartStepNotBelowRange));
        Item(IDC_MAJOR)->setFocus(Qt::OtherFocusReason);
        return;
    }
    EndDialog(platform::IDOK);
}

void CCalFreqReportDlg::ResetSettings(CCalConfig& config)
{
    config.ResetFrequencyReport();
}

void CCalFreqReportDlg::AfterReset()
{
    // The spins are given values as well as limits, so they are set up again once a reset is done.
    SetSpins();
}

void CCalFreqReportDlg::SetSpins()
{
    SetLengthSpins();
    // The arrows stop at 99 in either direction, while typed values are accepted up to 99.9.
    SetFloatSpin(IDC_MINIMUM_SPIN, -99.0, 99.0, kSpinStep, ChartMinValueY);
    SetFloatSpin(IDC_MAXIMUM_SPIN, -99.0, 99.0, kSpinStep, ChartMaxValueY);
    SetFloatSpin(IDC_MAJOR_SPIN, 1.0, 10.0, kSpinStep, ChartMajorValueY);
}
