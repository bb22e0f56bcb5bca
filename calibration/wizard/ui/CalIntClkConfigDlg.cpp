/*
 * Edits three settings of the internal clock verification and shows the master board's sample
 * rates for information. The rate text is built once in the constructor and put into its control
 * by OnInitDialog, while the settings pass through LoadFrom, DoDataExchange and StoreTo.
 */
#include "calibration/wizard/ui/CalIntClkConfigDlg.h"

#include "board/Board.h"
#include "calibration/wizard/CalConfig.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"

#include <QGridLayout>
#include <QPlainTextEdit>

CCalIntClkConfigDlg::CCalIntClkConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    EditRow(platform::IDC_STATIC, IDC_SIGNAL_AMPLITUDE);
    EditRow(platform::IDC_STATIC, IDC_SAMPLES, IDC_SAMPLES_SPIN);
    EditRow(platform::IDC_STATIC, IDC_PASS_RANGE);
    auto* grid = BeginGroup(); // "Frequencies tested"
    auto* list = Add<QPlainTextEdit>(IDC_FREQUENCIES);
    list->setReadOnly(true);
    // Read-only already prevents editing; disabling also stops the box from taking the focus.
    list->setEnabled(false);
    grid->addWidget(list, 0, 0);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });

    // Without a master board the text stays empty. A rate of 1 GHz gives "1.00e+09 Hz", so rates
    // that differ only beyond the third significant digit look alike.
    if (CBoard* master = MasterBoard())
        for (const auto& row : master->GetSampleRateTable())
            FrequenciesTested += platform::Format("%.2e Hz\r\n", row.m_value);
}

CCalIntClkConfigDlg::~CCalIntClkConfigDlg() = default;

void CCalIntClkConfigDlg::LoadFrom(const CCalConfig& c)
{
    SignalAmplitude_percent = c.IntClkSignalAmplitude_percent;
    SamplesPerCycle = c.IntClkSamplesPerCycle;
    PassRange_percent = c.IntClkPassRange_percent;
}

void CCalIntClkConfigDlg::StoreTo(CCalConfig& c) const
{
    c.IntClkSignalAmplitude_percent = SignalAmplitude_percent;
    c.IntClkSamplesPerCycle = SamplesPerCycle;
    c.IntClkPassRange_percent = PassRange_percent;
}

void CCalIntClkConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_SIGNAL_AMPLITUDE, SignalAmplitude_percent);
    DDV_MinMaxDouble(dx, SignalAmplitude_percent, 0.001, 100.0);
    DDX_Text(dx, IDC_SAMPLES, SamplesPerCycle);
    // The same limits are given to the spin in OnInitDialog; change both together, or the arrows
    // and the check will disagree.
    DDV_MinMaxInt(dx, SamplesPerCycle, 2, 2048);
    DDX_Text(dx, IDC_PASS_RANGE, PassRange_percent);
}

bool CCalIntClkConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    SetSpinRange(IDC_SAMPLES_SPIN, 2, 2048);
    // The edit breaks lines at line feeds alone.
    Control<QPlainTextEdit>(IDC_FREQUENCIES)
        ->setPlainText(QString::fromStdString(FrequenciesTested).remove('\r'));
    return true;
}

void CCalIntClkConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetIntClock();
}
