/*
 * Edits the simulated signal of one input channel at a time: waveform, frequency, amplitude,
 * offset, noise and modulation. LoadChannelSettings copies the channel's record into the controls;
 * ApplyChannelSettings writes checked values back, publishes a snapshot for the channel's board
 * and calls the refresh callback. The record holds base units while an edit shows its number in a
 * chosen unit, so UnitFactor scales between the two. IsModified compares the controls with the
 * record, which drives the Apply button and the question asked on a channel change. Other threads
 * write the same records, so their fields are read and written under ConfigLock.
 */
#include "sim/ui/SimulatorDlg.h"

#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/SimSignalSnapshot.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/ToolSelection.h"
#include "core/ui/WindowPosition.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

// A value shown in a unit of the user's choice: its edit, its unit combo (the prefix table rows
// lowest..highest), the dialog's remembered unit id and the channel record's value and unit.
struct CSimulatorDlg::UnitField
{
    int edit;
    int combo;
    // The member pointers let one piece of code load, compare and rescale all five fields:
    // this->*units is the dialog's chosen unit id, record->*value the number in base units.
    std::int32_t CSimulatorDlg::*units;
    double CChannelConfig::*value;
    std::int32_t CChannelConfig::*storedUnits;
    int lowest;
    int highest;
    const char* unit;
};

// The order counts. The constructor lays out entries 0 to 3 as rows of the signal grid and
// IsModified compares them in a loop, while entry 4, the modulation frequency, is placed by its
// own ids and compared by its index. A field inserted before it shifts that index and the bounds
// of both loops.
const CSimulatorDlg::UnitField CSimulatorDlg::kUnitFields[5] = {
    {IDC_FREQUENCY, IDC_FREQUENCY_UNITS, &CSimulatorDlg::FrequencyUnits, &CChannelConfig::SimFrequencyHz,
     &CChannelConfig::SimFrequencyUnits, 4, 6, "Hz"},
    {IDC_AMPLITUDE, IDC_AMPLITUDE_UNITS, &CSimulatorDlg::AmplitudeUnits, &CChannelConfig::SimAmplitudeVolts,
     &CChannelConfig::SimAmplitudeUnits, 2, 4, "V"},
    {IDC_OFFSET, IDC_OFFSET_UNITS, &CSimulatorDlg::OffsetUnits, &CChannelConfig::SimOffsetVolts,
     &CChannelConfig::SimOffsetUnits, 2, 4, "V"},
    {IDC_NOISE, IDC_NOISE_UNITS, &CSimulatorDlg::NoiseUnits, &CChannelConfig::SimNoiseVolts,
     &CChannelConfig::SimNoiseUnits, 2, 4, "V"},
    {IDC_MOD_FREQUENCY, IDC_MOD_FREQUENCY_UNITS, &CSimulatorDlg::ModulationFrequencyUnits,
     &CChannelConfig::SimModulationFrequencyHz, &CChannelConfig::SimModulationFrequencyUnits, 4, 6, "Hz"},
};

namespace {

// The modulation check box itself is not listed: UpdateControls disables these controls while it
// is unchecked, and the box has to stay usable to turn them on again.
constexpr int kModulationControls[] = {
    CSimulatorDlg::IDC_MOD_FUNCTION_LABEL,  CSimulatorDlg::IDC_MOD_FUNCTION,
    CSimulatorDlg::IDC_MOD_FREQUENCY_LABEL, CSimulatorDlg::IDC_MOD_FREQUENCY,
    CSimulatorDlg::IDC_MOD_FREQUENCY_UNITS, CSimulatorDlg::IDC_MOD_PERCENT_LABEL,
    CSimulatorDlg::IDC_MOD_PERCENT,         CSimulatorDlg::IDC_MOD_PERCENT_SPIN,
    CSimulatorDlg::IDC_MODE_LABEL,          CSimulatorDlg::IDC_MODE,
};

// The factor of a unit id of the SI prefix table; 0 for an id the table lacks.
double UnitFactor(int unitId)
{
    for (const CIdValue<double>& row : CGlobal::Instance().SiPrefixTable)
        if (row.m_id == unitId)
            return row.m_value;
    return 0.0;
}

// Nine significant digits, so 0.12345678912 becomes 0.123456789. IsModified repeats this rounding
// to tell a user's change from lost digits, so loading and comparing must both go through here.
std::string Shown(double value)
{
    return platform::Format("%.9g", value);
}

// The position of the row with that id; -1 when the table lacks it.
int PositionOf(const CArrayIdValue<std::string>& table, int id)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].m_id == id)
            return static_cast<int>(i);
    return -1;
}

// Returns the live record, not a copy, or null for a channel outside the input traces. It takes no
// lock: the caller must hold ConfigLock while it touches the fields.
CChannelConfig* ChannelRecord(int channel)
{
    if (channel < 0 || channel >= CConfig::kInputTraceCount)
        return nullptr;
    return CConfig::Instance().GetTrace(channel);
}

// A copy of the channel's record taken under the lock of its other writers (the simulated
// calibrator on the calibration worker, the per-trigger modulation on the acquisition worker).
std::optional<CChannelConfig> ReadRecord(int channel)
{
    // The guard lives until the return value has been built, so the whole copy is made under the
    // lock and the caller can use it afterwards without holding anything.
    std::lock_guard simLock(SimSignalSnapshot::ConfigLock());
    if (const CChannelConfig* record = ChannelRecord(channel))
        return *record;
    return std::nullopt;
}

} // namespace

CSimulatorDlg::CSimulatorDlg(std::function<void()> refreshDisplay, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_refreshDisplay(std::move(refreshDisplay))
{
    auto* top = new QVBoxLayout(this);
    auto* signal = new QGridLayout;
    signal->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "&Configure"
    signal->addWidget(Add<QComboBox>(IDC_CHANNEL), 0, 1, 1, 2);
    signal->addWidget(Add<QLabel>(platform::IDC_STATIC), 1, 0); // "F&unction"
    signal->addWidget(Add<QComboBox>(IDC_FUNCTION), 1, 1, 1, 2);
    int row = 2;
    // Frequency, amplitude, offset and noise: a label, the edit and its unit combo.
    for (int f = 0; f < 4; ++f, ++row) {
        signal->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        signal->addWidget(Add<QLineEdit>(kUnitFields[f].edit), row, 1);
        signal->addWidget(Add<QComboBox>(kUnitFields[f].combo), row, 2);
    }
    top->addLayout(signal);

    auto* modulation = Add<QGroupBox>(platform::IDC_STATIC); // "Modulation"
    auto* grid = new QGridLayout(modulation);
    grid->addWidget(Add<QCheckBox>(IDC_MODULATION), 0, 0, 1, 3);
    grid->addWidget(Add<QLabel>(IDC_MODE_LABEL), 1, 0);
    grid->addWidget(Add<QComboBox>(IDC_MODE), 1, 1, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_MOD_FUNCTION_LABEL), 2, 0);
    grid->addWidget(Add<QComboBox>(IDC_MOD_FUNCTION), 2, 1, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_MOD_FREQUENCY_LABEL), 3, 0);
    grid->addWidget(Add<QLineEdit>(IDC_MOD_FREQUENCY), 3, 1);
    grid->addWidget(Add<QComboBox>(IDC_MOD_FREQUENCY_UNITS), 3, 2);
    grid->addWidget(Add<QLabel>(IDC_MOD_PERCENT_LABEL), 4, 0);
    auto* percent = Add<QLineEdit>(IDC_MOD_PERCENT);
    grid->addWidget(percent, 4, 1);
    auto* spin = Add<platform::SpinButton>(IDC_MOD_PERCENT_SPIN);
    spin->SetBuddy(percent);
    grid->addWidget(spin, 4, 2);
    top->addWidget(modulation);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    // These controls only need the enabled states worked out again; nothing reaches the record
    // before ApplyChannelSettings.
    const auto update = [this] { UpdateControls(); };
    for (int id : {IDC_FUNCTION, IDC_MOD_FUNCTION, IDC_MODE})
        OnChanged(id, update);
    OnClicked(IDC_MODULATION, update);
    for (int id : {IDC_AMPLITUDE, IDC_OFFSET, IDC_MOD_PERCENT, IDC_NOISE, IDC_FREQUENCY, IDC_MOD_FREQUENCY})
        OnChanged(id, [this] {
            // Text set while the dialog is still hidden needs no refresh here, as IsModified
            // reports no change until the dialog is visible and LoadChannelSettings ends with its
            // own UpdateControls.
            if (isVisible())
                UpdateControls();
        });
    // Capturing the field by reference outlives the loop because kUnitFields is a static array.
    for (const UnitField& field : kUnitFields)
        OnChanged(field.combo, [this, &field] { OnSelchangeUnits(field); });
    OnChanged(IDC_CHANNEL, [this] { OnSelchangeChannel(); });
    OnClicked(IDC_APPLY, [this] { ApplyChannelSettings(ChannelIndex); });
}

CSimulatorDlg::~CSimulatorDlg() = default;

QComboBox* CSimulatorDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

// Gives the table id behind the selected row, or -1 without a selection. Ids are what the record
// stores; the index members hold positions in the combo.
int CSimulatorDlg::SelectedId(int comboId) const
{
    const CIdValue<std::string>* row = GetComboSelRow<std::string>(Combo(comboId));
    return row ? row->m_id : -1;
}

// Text that does not start with a number reads as 0, so an emptied edit counts as 0 in IsModified
// and in a unit change. Validation happens in DoDataExchange, when the settings are applied.
double CSimulatorDlg::EditNumber(int editId) const
{
    return std::atof(ItemText(editId).c_str());
}

void CSimulatorDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    // The combos exchange positions, not ids: LoadChannelSettings turns ids into positions with
    // PositionOf, and ApplyChannelSettings turns them back.
    DDX_CBIndex(dx, IDC_FUNCTION, FunctionIndex);
    DDX_Text(dx, IDC_FREQUENCY, Frequency);
    // The limits here apply to the number as typed, before its unit. An amplitude of 5000 passes
    // whatever the unit; ApplyChannelSettings then scales it, accepting it as 5 V with a factor of
    // 0.001 and refusing it as 5000 V with a factor of 1.
    DDV_MinMaxDouble(dx, Frequency, 1e-6, 1e6);
    DDX_Text(dx, IDC_AMPLITUDE, Amplitude);
    DDV_MinMaxDouble(dx, Amplitude, 0.0, 1e6);
    DDX_Text(dx, IDC_OFFSET, Offset);
    DDV_MinMaxDouble(dx, Offset, -1e6, 1e6);
    DDX_Text(dx, IDC_NOISE, Noise);
    DDV_MinMaxDouble(dx, Noise, 0.0, 1e6);
    DDX_Check(dx, IDC_MODULATION, ModulationOn);
    DDX_CBIndex(dx, IDC_MODE, ModulationMode);
    DDX_CBIndex(dx, IDC_MOD_FUNCTION, ModulationFunction);
    DDX_Text(dx, IDC_MOD_FREQUENCY, ModulationFrequency);
    DDV_MinMaxDouble(dx, ModulationFrequency, 1e-6, 10.0);
    DDX_Text(dx, IDC_MOD_PERCENT, ModulationPercent);
    DDV_MinMaxInt(dx, ModulationPercent, 0, 100);
}

bool CSimulatorDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_MOD_PERCENT_SPIN)->SetRange(0, 100);
    // The channel list comes first because it may reset ChannelIndex, which decides the record
    // that is loaded next.
    FillChannels();
    LoadChannelSettings();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

void CSimulatorDlg::FillChannels()
{
    // The configured count is held to the number of input traces, the same bound ChannelRecord
    // checks, so each listed channel has an index that function accepts.
    const int count = std::clamp(CConfig::Instance().ChannelCount, 0, CConfig::kInputTraceCount);
    // A channel the reopened system lacks gives way to the first one.
    if (ChannelIndex < 0 || ChannelIndex >= count)
        ChannelIndex = 0;
    QComboBox* channels = Combo(IDC_CHANNEL);
    // Filling the list changes its current index; without the blocker that would run
    // OnSelchangeChannel and its question about unsaved changes in the middle of the refill.
    const QSignalBlocker quiet(channels);
    FillComboTextsFirstN(channels, CGlobal::Instance().ChannelNameTable, count, ChannelIndex);
}

void CSimulatorDlg::RefreshChannelList()
{
    // The refill may move ChannelIndex back to 0, so the settings are loaded again afterwards.
    // Edits not yet applied are replaced by the record's values.
    FillChannels();
    LoadChannelSettings();
}

void CSimulatorDlg::SelectChannel(int index)
{
    SelectToolEntry(Combo(IDC_CHANNEL), index, ChannelIndex, [this] { OnSelchangeChannel(); });
}

void CSimulatorDlg::LoadChannelSettings()
{
    const NotifyBlocker quiet(*this);
    // Works from a copy, so the lock is not held while the combos and edits are filled. Without a
    // record the controls keep their contents.
    if (const std::optional<CChannelConfig> copy = ReadRecord(ChannelIndex)) {
        const CChannelConfig* record = &*copy;
        const CGlobal& global = CGlobal::Instance();
        FunctionIndex = PositionOf(global.SimWaveformTable, record->SimFunction);
        ModulationFunction = PositionOf(global.SimWaveformTable, record->SimModulationFunction);
        ModulationMode = PositionOf(global.SimModulationTable, record->SimModulationType);
        ModulationOn = record->SimEnableModulation ? 1 : 0;
        // The fraction is dropped: a stored 33.7 percent shows as 33. IsModified truncates in the
        // same way, so this alone does not count as a change.
        ModulationPercent = static_cast<std::int32_t>(record->SimModulationPercent);
        FillComboTexts(Combo(IDC_FUNCTION), global.SimWaveformTable, FunctionIndex);
        FillComboTexts(Combo(IDC_MOD_FUNCTION), global.SimWaveformTable, ModulationFunction);
        FillComboTexts(Combo(IDC_MODE), global.SimModulationTable, ModulationMode);
        for (const UnitField& field : kUnitFields) {
            int units = record->*field.storedUnits;
            // A unit the prefix table lacks has no factor: the value shows in the base unit.
            if (UnitFactor(units) == 0.0)
                units = kUnitBase;
            this->*field.units = units;
            FillComboSiPrefixes(Combo(field.combo), global.SiPrefixTable, field.unit, field.lowest,
                                field.highest, units);
            SetItemText(field.edit, Shown(record->*field.value / UnitFactor(units)));
        }
        // The members are read back from the edits rather than taken from the record, so they hold
        // the rounded number in the shown unit, just as the user sees it.
        Amplitude = EditNumber(IDC_AMPLITUDE);
        Offset = EditNumber(IDC_OFFSET);
        Noise = EditNumber(IDC_NOISE);
        Frequency = EditNumber(IDC_FREQUENCY);
        ModulationFrequency = EditNumber(IDC_MOD_FREQUENCY);
        Control<QCheckBox>(IDC_MODULATION)->setChecked(ModulationOn != 0);
        SetItemText(IDC_MOD_PERCENT, std::to_string(ModulationPercent));
    }
    UpdateControls();
    // Remembers whose settings the controls now show. OnSelchangeChannel needs it once the combo
    // has already moved to another channel.
    m_loadedChannel = ChannelIndex;
}

void CSimulatorDlg::UpdateControls()
{
    const bool modulation = Control<QCheckBox>(IDC_MODULATION)->isChecked();
    for (int id : kModulationControls)
        EnableItem(id, modulation);
    EnableItem(IDC_APPLY, IsModified());
}

bool CSimulatorDlg::IsModified() const
{
    if (!isVisible())
        return false;
    // Takes ConfigLock for a moment on each call, and UpdateControls calls this on each edit of a
    // visible dialog.
    const std::optional<CChannelConfig> copy = ReadRecord(ChannelIndex);
    if (!copy)
        return false;
    const CChannelConfig* record = &*copy;
    // A number differs when it differs from what loading the record would show in the unit
    // now chosen, so a value with more digits than the edit shows is no change of its own.
    const auto differs = [this, record](const UnitField& field) {
        // Follows a value through the rounding: 1234567.8912 Hz at a factor of 1e6 is shown as
        // 1.23456789, and both sides of the comparison then compute 1.23456789 * 1e6. They match
        // exactly because the arithmetic is the same, so keep the two expressions alike.
        const double factor = UnitFactor(this->*field.units);
        const double stored = record->*field.value;
        const double shown = factor != 0.0 ? std::atof(Shown(stored / factor).c_str()) * factor : stored;
        return EditNumber(field.edit) * factor != shown;
    };
    const auto selectionDiffers = [this](int comboId, int stored) {
        // A combo without a selection, as for a stored id its table lacks, is not counted as a
        // change.
        return Combo(comboId)->currentIndex() >= 0 && SelectedId(comboId) != stored;
    };
    if (selectionDiffers(IDC_FUNCTION, record->SimFunction))
        return true;
    for (int f = 0; f < 4; ++f)
        if (differs(kUnitFields[f]))
            return true;
    return Control<QCheckBox>(IDC_MODULATION)->isChecked() != record->SimEnableModulation ||
           selectionDiffers(IDC_MOD_FUNCTION, record->SimModulationFunction) || differs(kUnitFields[4]) ||
           EditNumber(IDC_MOD_PERCENT) != static_cast<std::int32_t>(record->SimModulationPercent) ||
           selectionDiffers(IDC_MODE, record->SimModulationType);
}

// Both ends are allowed, and a NaN fails the comparisons and is refused. The value and limits are
// in base units; the message shows the limits with their unit, and the focus goes to the edit to
// correct.
bool CSimulatorDlg::CheckRange(double value, double low, double high, int controlId, const char* unit)
{
    if (value >= low && value <= high)
        return true;
    platform::AfxMessageBox(
        FormatResString(sid::EnterValueBetween, FormatSiValue(low, unit), FormatSiValue(high, unit)),
        platform::MB_OK);
    if (QWidget* control = Item(controlId))
        control->setFocus();
    return false;
}

bool CSimulatorDlg::ApplyChannelSettings(int channel)
{
    // Fills the members from the controls and checks the typed numbers. The checks from here to
    // the record lookup come before the first write, so a refusal leaves the record as it was.
    if (!UpdateData(true))
        return false;
    const double amplitude = Amplitude * UnitFactor(AmplitudeUnits);
    const double offset = Offset * UnitFactor(OffsetUnits);
    const double noise = Noise * UnitFactor(NoiseUnits);
    const double frequency = Frequency * UnitFactor(FrequencyUnits);
    const double modulationFrequency = ModulationFrequency * UnitFactor(ModulationFrequencyUnits);
    if (!CheckRange(amplitude, 0.0, 10.0, IDC_AMPLITUDE, "V") ||
        !CheckRange(offset, -10.0, 10.0, IDC_OFFSET, "V") ||
        !CheckRange(noise, -10.0, 10.0, IDC_NOISE, "V") ||
        !CheckRange(frequency, 1.0, 1e9, IDC_FREQUENCY, "Hz") ||
        !CheckRange(modulationFrequency, 0.1, 10.0, IDC_MOD_FREQUENCY, "Hz"))
        return false;

    CChannelConfig* record = ChannelRecord(channel);
    if (!record)
        return false;
    const CGlobal& global = CGlobal::Instance();
    // Turns a combo position back into the id the record stores. A position outside the table,
    // such as the -1 of an empty selection, gives -1.
    const auto idAt = [](const CArrayIdValue<std::string>& table, int position) {
        return position >= 0 && static_cast<std::size_t>(position) < table.size()
                   ? table[static_cast<std::size_t>(position)].m_id
                   : -1;
    };
    {
        // The acquisition worker's per-trigger modulation and the simulated calibrator write
        // the same records.
        std::lock_guard simLock(SimSignalSnapshot::ConfigLock());
        record->SimFunction = idAt(global.SimWaveformTable, FunctionIndex);
        record->SimAmplitudeVolts = amplitude;
        record->SimAmplitudeUnits = AmplitudeUnits;
        record->SimOffsetVolts = offset;
        record->SimOffsetUnits = OffsetUnits;
        record->SimFrequencyHz = frequency;
        record->SimFrequencyUnits = FrequencyUnits;
        // The period is stored beside the frequency and must change with it: 1000 Hz gives 0.001
        // s.
        if (frequency > 0.0)
            record->SimPeriodSeconds = 1.0 / frequency;
        record->SimNoiseVolts = noise;
        record->SimNoiseUnits = NoiseUnits;
        record->SimEnableModulation = ModulationOn != 0;
        record->SimModulationFunction = idAt(global.SimWaveformTable, ModulationFunction);
        record->SimModulationFrequencyHz = modulationFrequency;
        record->SimModulationPeriodSeconds = modulationFrequency > 0.0 ? 1.0 / modulationFrequency : 0.0;
        record->SimModulationFrequencyUnits = ModulationFrequencyUnits;
        record->SimModulationPercent = ModulationPercent;
        record->SimModulationType = idAt(global.SimModulationTable, ModulationMode);
    }
    // The channel's own board synthesizes it: its capture thread reads only its snapshot.
    const int perBoard = CConfig::Instance().ChannelsPerBoard;
    // Publishing comes after the locked block, once all fields are written, so the snapshot is
    // taken from the complete set. Boards take consecutive channels: with 4 per board, channel 5
    // belongs to board 5 / 4 = 1. Without a board system or a board, the record alone is updated.
    if (CBoardSystem* system = global.m_boardSystem.get(); system && perBoard > 0)
        if (CBoard* board = system->GetBoard(channel / perBoard))
            board->GetSettings().PublishSnapshot();
    if (m_refreshDisplay)
        m_refreshDisplay();
    // The controls now match the record, so there is nothing left to apply. The focus moves to OK.
    EnableItem(IDC_APPLY, false);
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
    return true;
}

void CSimulatorDlg::OnSelchangeChannel()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    // ChannelIndex still names the old channel here, so IsModified compares the controls with the
    // record they came from, and the callback applies them to the loaded channel rather than the
    // one just picked. Only after consent does ChannelIndex move and the new record replace the
    // controls.
    if (!ConfirmToolSelection(channels, m_loadedChannel, IsModified(), sid::ApplyChannelChanges,
                              [this](int loaded) { return ApplyChannelSettings(loaded); }))
        return;
    ChannelIndex = channels->currentIndex();
    LoadChannelSettings();
    channels->setFocus();
}

void CSimulatorDlg::OnSelchangeUnits(const UnitField& field)
{
    const CIdValue<double>* row = GetComboSelRow<double>(Combo(field.combo));
    if (!row)
        return;
    const double oldFactor = UnitFactor(this->*field.units);
    const double newFactor = row->m_value;
    // Keeps the physical value and changes its number: 1500 at a factor of 1 becomes 1.5 at a
    // factor of 1000. The old factor must be read before the unit id below is overwritten.
    if (newFactor != 0.0)
        SetItemText(field.edit, Shown(EditNumber(field.edit) * oldFactor / newFactor));
    this->*field.units = row->m_id;
    // Runs after the new id is stored, since IsModified scales the edit by that unit's factor. A
    // change of unit that keeps the value is therefore not in itself a change to apply.
    UpdateControls();
}

void CSimulatorDlg::Close(int result)
{
    // OK and Cancel both end here, so the window position is kept either way.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

void CSimulatorDlg::OnOK()
{
    // A refused value keeps the dialog open, with the edits as typed.
    if (!ApplyChannelSettings(ChannelIndex))
        return;
    Close(platform::IDOK);
}

void CSimulatorDlg::OnCancel()
{
    // Drops the edits not yet applied. What an earlier Apply wrote to the record stays.
    Close(platform::IDCANCEL);
}
