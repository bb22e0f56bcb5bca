/*
 * Edits which tables, charts and measurements the dynamic response report contains, and how large
 * its charts are. The config keeps lengths in inches and the measurements as one bit mask; the
 * dialog works with lengths in the chosen unit and one flag per check box. The kMeasurements table
 * drives the layout, loading, storing and data exchange alike, so its order and the Show array
 * share one index. Unit list, length exchange and length checks come from the base class.
 */
#include "calibration/wizard/ui/CalDynReportDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "core/NumericHelpers.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QGridLayout>

CCalDynReportDlg::CCalDynReportDlg(QWidget* parent)
    : CCalChartReportDlg(IDD, {IDC_WIDTH, IDC_WIDTH_SPIN, IDC_HEIGHT, IDC_HEIGHT_SPIN, IDC_UNIT}, parent)
{
    CheckRow(IDC_TABLE_PER_CHANNEL);
    CheckRow(IDC_CHART_PER_RANGE);
    ComboRow(0, IDC_UNIT);
    EditRow(platform::IDC_STATIC, IDC_HEIGHT, IDC_HEIGHT_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_WIDTH, IDC_WIDTH_SPIN, true);
    CheckRow(IDC_TITLE);
    CheckRow(IDC_MARKERS);
    CheckRow(IDC_SMOOTH);
    QGridLayout* grid = BeginRows();
    // Two columns, filled row by row: entry 3 lands in row 1, column 1.
    for (int i = 0; i < kMeasurementCount; ++i)
        grid->addWidget(Add<QCheckBox>(kMeasurements[i].id), i / 2, i % 2);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalDynReportDlg::~CCalDynReportDlg() = default;

void CCalDynReportDlg::LoadFrom(const CCalConfig& c)
{
    DynCreateOneTablePerChannel = c.DynCreateOneTablePerChannel;
    DynCreateOneChartPerInputRange = c.DynCreateOneChartPerInputRange;
    ChartSizeUnits = c.DynChartSizeUnits;
    // ChartSizeUnits must already be loaded, because both conversions depend on it.
    ChartWidth = InchesToUnit(c.DynChartWidth_inch, ChartSizeUnits);
    ChartHeight = InchesToUnit(c.DynChartHeight_inch, ChartSizeUnits);
    DynShowChartTitle = c.DynShowChartTitle;
    DynShowChartMarkers = c.DynShowChartMarkers;
    DynEnableChartInterpolation = c.DynEnableChartInterpolation;
    // A mask of 0x50 has bits 4 and 6 set, so only the SFDR and SNR boxes are checked.
    for (int i = 0; i < kMeasurementCount; ++i)
        Show[i] = (c.DynShowChartMask >> kMeasurements[i].bit) & 1u ? 1 : 0;
}

void CCalDynReportDlg::StoreTo(CCalConfig& c) const
{
    c.DynCreateOneTablePerChannel = DynCreateOneTablePerChannel;
    c.DynCreateOneChartPerInputRange = DynCreateOneChartPerInputRange;
    c.DynChartSizeUnits = ChartSizeUnits;
    // UnitToInches takes the unit first, the reverse of InchesToUnit's argument order.
    c.DynChartWidth_inch = UnitToInches(ChartSizeUnits, ChartWidth);
    c.DynChartHeight_inch = UnitToInches(ChartSizeUnits, ChartHeight);
    c.DynShowChartTitle = DynShowChartTitle;
    c.DynShowChartMarkers = DynShowChartMarkers;
    c.DynEnableChartInterpolation = DynEnableChartInterpolation;
    std::uint32_t mask = 0;
    for (int i = 0; i < kMeasurementCount; ++i)
        if (Show[i])
            mask |= 1u << kMeasurements[i].bit;
    c.DynShowChartMask = mask;
}

void CCalDynReportDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Check(dx, IDC_TABLE_PER_CHANNEL, DynCreateOneTablePerChannel);
    DDX_Check(dx, IDC_CHART_PER_RANGE, DynCreateOneChartPerInputRange);
    ExchangeLengths(dx);
    DDX_Check(dx, IDC_TITLE, DynShowChartTitle);
    DDX_Check(dx, IDC_MARKERS, DynShowChartMarkers);
    DDX_Check(dx, IDC_SMOOTH, DynEnableChartInterpolation);
    for (int i = 0; i < kMeasurementCount; ++i)
        DDX_Check(dx, kMeasurements[i].id, Show[i]);
}

bool CCalDynReportDlg::OnInitDialog()
{
    // The unit list is filled before the base class initialises the dialog, so the entry for the
    // current unit already exists by then. The spin buttons are set up last.
    FillUnits();
    CCalChartReportDlg::OnInitDialog();
    SetLengthSpins();
    return true;
}

void CCalDynReportDlg::OnOK()
{
    // CheckLengths runs only after UpdateData has succeeded and therefore sees the values just
    // entered. If either fails, the dialog stays open.
    if (UpdateData(true) && CheckLengths())
        EndDialog(platform::IDOK);
}

void CCalDynReportDlg::ResetSettings(CCalConfig& config)
{
    config.ResetDynamicReport();
}
