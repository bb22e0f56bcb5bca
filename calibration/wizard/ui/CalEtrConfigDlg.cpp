/*
 * Runs an options dialog that selects the external trigger ranges and slopes to measure, along
 * with the signal frequency, levels, step and channel. Values pass from the settings through
 * LoadFrom into the public fields, through DoDataExchange to and from the controls, and back
 * through StoreTo. The radio buttons stay outside that exchange: their handlers set the flags
 * directly, and ShowChoices paints them back. The range list is the source of RangeId, so it has
 * to be filled before anything reads the selection.
 */
#include "calibration/wizard/ui/CalEtrConfigDlg.h"

#include "board/Board.h"
#include "calibration/wizard/CalConfig.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QComboBox>

CCalEtrConfigDlg::CCalEtrConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    RadioRow({IDC_ALL_RANGES, IDC_SELECTED_RANGE}, platform::IDC_STATIC);
    ComboRow(0, IDC_RANGE);
    RadioRow({IDC_ALL_SLOPES, IDC_SELECTED_SLOPE}, platform::IDC_STATIC);
    ComboRow(0, IDC_SLOPE);
    EditRow(platform::IDC_STATIC, IDC_FREQUENCY, IDC_FREQUENCY_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MAX_SIGNAL, IDC_MAX_SIGNAL_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MIN_SIGNAL, IDC_MIN_SIGNAL_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_SIGNAL_STEP, IDC_SIGNAL_STEP_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_CHANNEL, IDC_CHANNEL_SPIN);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});

    // DoDataExchange has no entry for the two flags, so a click reaches them only through these
    // handlers.
    OnClicked(IDC_ALL_RANGES, [this] { SetFlag(MeasureAllRanges, 1); });
    OnClicked(IDC_SELECTED_RANGE, [this] { SetFlag(MeasureAllRanges, 0); });
    OnClicked(IDC_ALL_SLOPES, [this] { SetFlag(MeasureAllSlopes, 1); });
    OnClicked(IDC_SELECTED_SLOPE, [this] { SetFlag(MeasureAllSlopes, 0); });
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalEtrConfigDlg::~CCalEtrConfigDlg() = default;

void CCalEtrConfigDlg::LoadFrom(const CCalConfig& c)
{
    RangeId = c.RangeId;
    SlopeListItem = c.SlopeListItem;
    // The settings hold Hz and the dialog kHz: 100000 Hz loads as 100, and StoreTo multiplies by
    // 1000 to get back.
    SignalFrequency_khz = c.SignalFrequency_hz * 0.001;
    MaxSignal_percent = c.MaxSignal_percent;
    MinSignal_percent = c.MinSignal_percent;
    SignalStep_percent = c.SignalStep_percent;
    CalChannel = c.ExtTrigCalChannel;
    MeasureAllRanges = c.MeasureAllRanges;
    MeasureAllSlopes = c.MeasureAllSlopes;
}

void CCalEtrConfigDlg::StoreTo(CCalConfig& c) const
{
    c.RangeId = RangeId;
    c.SlopeListItem = SlopeListItem;
    c.SignalFrequency_hz = SignalFrequency_khz * 1000.0;
    c.MaxSignal_percent = MaxSignal_percent;
    c.MinSignal_percent = MinSignal_percent;
    c.SignalStep_percent = SignalStep_percent;
    c.ExtTrigCalChannel = CalChannel;
    c.MeasureAllRanges = MeasureAllRanges;
    c.MeasureAllSlopes = MeasureAllSlopes;
}

void CCalEtrConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    // Both ways the range comes from the list's selection, which only the user changes.
    RangeId = SelectedRange();
    // This transfers the position in the list, not the row's id, so the number depends on the
    // order of TriggerSlopeTable.
    DDX_CBIndex(dx, IDC_SLOPE, SlopeListItem);
    DDX_Text(dx, IDC_FREQUENCY, SignalFrequency_khz);
    DDV_MinMaxDouble(dx, SignalFrequency_khz, 1.0, 1000.0);
    DDX_Text(dx, IDC_MAX_SIGNAL, MaxSignal_percent);
    DDV_MinMaxDouble(dx, MaxSignal_percent, 0.0, 200.0);
    DDX_Text(dx, IDC_MIN_SIGNAL, MinSignal_percent);
    DDV_MinMaxDouble(dx, MinSignal_percent, 0.0, 200.0);
    DDX_Text(dx, IDC_SIGNAL_STEP, SignalStep_percent);
    DDV_MinMaxDouble(dx, SignalStep_percent, 0.01, 100.0);
    DDX_Text(dx, IDC_CHANNEL, CalChannel);
    DDV_MinMaxInt(dx, CalChannel, 1, 16);
}

bool CCalEtrConfigDlg::OnInitDialog()
{
    // Both lists are filled before the base class runs, so that an exchange made there finds a
    // range selected and a slope row to index. With an empty range list RangeId would turn into
    // -1.
    FillRanges();
    FillSlopes();
    CCalOptionsDlg::OnInitDialog();
    ShowChoices();
    SetSpins();
    UpdateControls();
    // The selected range can differ from the loaded one when the board lacks it, so the settings
    // get it now without waiting for OK.
    Config().RangeId = RangeId;
    return true;
}

void CCalEtrConfigDlg::FillRanges()
{
    auto* combo = Control<QComboBox>(IDC_RANGE);
    combo->clear();
    CBoard* master = MasterBoard();
    if (!master)
        return;
    for (const auto& row : CGlobal::Instance().m_extTriggerRanges) {
        if (!master->IsExternalTriggerRangeSupported(row.m_id))
            continue;
        combo->addItem(QString::fromStdString(row.m_value), row.m_id);
        // If no supported row has the loaded id, the first row ends up current and its id replaces
        // RangeId at the next exchange.
        if (row.m_id == RangeId)
            combo->setCurrentIndex(combo->count() - 1);
    }
    if (combo->currentIndex() < 0 && combo->count() > 0)
        combo->setCurrentIndex(0);
}

std::int32_t CCalEtrConfigDlg::SelectedRange() const
{
    const auto* ranges = Control<QComboBox>(IDC_RANGE);
    // The index is tested first because currentData() without a selection is an invalid QVariant,
    // whose toInt() gives 0 and would look like an id.
    return ranges->currentIndex() < 0 ? -1 : ranges->currentData().toInt();
}

void CCalEtrConfigDlg::FillSlopes()
{
    auto* combo = Control<QComboBox>(IDC_SLOPE);
    combo->clear();
    for (const auto& row : CGlobal::Instance().TriggerSlopeTable)
        combo->addItem(QString::fromStdString(row.m_value), row.m_id);
}

void CCalEtrConfigDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    // Equal levels are refused too: 50 and 50 fails, 49.9 and 50 passes. The negated form also
    // catches a NaN, which compares false.
    if (!(MinSignal_percent < MaxSignal_percent)) {
        platform::AfxMessageBox(LoadResString(sid::MaxSignalNotAboveMin));
        Item(IDC_MAX_SIGNAL)->setFocus(Qt::OtherFocusReason);
        return;
    }
    EndDialog(platform::IDOK);
}

void CCalEtrConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetExtTrigger();
}

// Brings the spins, radio buttons and enabled states, which DoDataExchange does not touch, in line
// with the fields.
void CCalEtrConfigDlg::AfterReset()
{
    SetSpins();
    ShowChoices();
    // The range list keeps its selection: the settings take that one.
    Config().RangeId = RangeId;
    UpdateControls();
}

void CCalEtrConfigDlg::ShowChoices()
{
    // The index runs opposite to the flag: a nonzero flag checks button 0, "all", and a zero flag
    // button 1.
    CheckRadio({IDC_ALL_RANGES, IDC_SELECTED_RANGE}, MeasureAllRanges ? 0 : 1);
    CheckRadio({IDC_ALL_SLOPES, IDC_SELECTED_SLOPE}, MeasureAllSlopes ? 0 : 1);
}

void CCalEtrConfigDlg::SetSpins()
{
    SetFloatSpin(IDC_FREQUENCY_SPIN, 1.0, 1000.0, 1.0, SignalFrequency_khz);
    SetFloatSpin(IDC_MAX_SIGNAL_SPIN, 0.1, 200.0, 0.1, MaxSignal_percent);
    SetFloatSpin(IDC_MIN_SIGNAL_SPIN, 0.1, 200.0, 0.1, MinSignal_percent);
    SetFloatSpin(IDC_SIGNAL_STEP_SPIN, 0.1, 200.0, 0.1, SignalStep_percent);
    SetSpinRange(IDC_CHANNEL_SPIN, 1, 16);
}

void CCalEtrConfigDlg::UpdateControls()
{
    // A disabled list keeps its selection, so SelectedRange still yields an id while all ranges
    // are measured.
    EnableItem(IDC_RANGE, MeasureAllRanges == 0);
    EnableItem(IDC_SLOPE, MeasureAllSlopes == 0);
}

// Avoids a full exchange, so a half-typed number is neither read nor range-checked on a radio
// click. The flag is a reference to one of the two members and must be set before UpdateControls
// reads it.
void CCalEtrConfigDlg::SetFlag(std::int32_t& flag, std::int32_t value)
{
    flag = value;
    RangeId = SelectedRange();
    Config().RangeId = RangeId;
    UpdateControls();
}
