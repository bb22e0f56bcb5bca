/*
 * Moves one input channel's settings between its CConfig record and the dialog's controls.
 * LoadChannel copies the record into the member variables and from there into the widgets; edits
 * then stay in the dialog until Apply writes them back and has the boards rearmed. Colour, probe
 * attenuation and input range are held in members that their change handlers keep current, while
 * the other settings are read from the controls. UpdateControls runs after an edit and enables the
 * Apply button from IsModified, and Apply in turn goes by that button's state.
 */
#include "mainwnd/VerticalDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/ColorButton.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/ToolSelection.h"
#include "core/ui/WindowPosition.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/Electrical.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/IToolWindowHost.h"
#include "platform/Tick.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

// Null while no board system exists. CGlobal keeps ownership, so callers fetch the pointer again
// each time instead of storing it.
CBoardSystem* System()
{
    return CGlobal::Instance().m_boardSystem.get();
}

CBoard* MasterBoard()
{
    CBoardSystem* system = System();
    return system ? system->GetMasterBoard() : nullptr;
}

// The display name of an input range in the driver support library's table.
std::string RangeName(std::int32_t id)
{
    for (const kvx::enum_name_t& row : kvx::input_range_names())
        if (row.value == id && !row.names.empty())
            return row.names.front();
    // An id without a named row is shown as its number, so the range can still be picked.
    return std::to_string(id);
}

} // namespace

CVerticalDlg::CVerticalDlg(IToolWindowHost* host, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_host(host)
{
    auto* top = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    head->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "Co&nfigure"
    head->addWidget(Add<QComboBox>(IDC_CHANNEL), 0, 1);
    head->addWidget(Add<QCheckBox>(IDC_DISABLE), 0, 2);
    top->addLayout(head);

    auto* display = Add<QGroupBox>(IDC_DISPLAY_GROUP);
    auto* displayGrid = new QGridLayout(display);
    displayGrid->addWidget(Add<QLabel>(IDC_COLOR_LABEL), 0, 0);
    displayGrid->addWidget(Add<CColorButton>(IDC_COLOR, IDC_COLOR), 0, 1);
    displayGrid->addWidget(Add<QLabel>(IDC_STYLE_LABEL), 1, 0);
    displayGrid->addWidget(Add<QComboBox>(IDC_STYLE), 1, 1);
    displayGrid->addWidget(Add<QLabel>(IDC_LABEL_LABEL), 2, 0);
    displayGrid->addWidget(Add<QLineEdit>(IDC_LABEL), 2, 1);
    top->addWidget(display);

    auto* options = Add<QGroupBox>(IDC_OPTIONS_GROUP);
    auto* grid = new QGridLayout(options);
    int row = 0;
    // Each pair fills one grid row: the label in column 0, its combo in column 1, and row++ in the
    // second call moves on.
    for (const auto [label, combo] :
         {std::pair{IDC_SCALE_LABEL, IDC_SCALE}, std::pair{IDC_PROBE_LABEL, IDC_PROBE},
          std::pair{IDC_IMPEDANCE_LABEL, IDC_IMPEDANCE}, std::pair{IDC_COUPLING_LABEL, IDC_COUPLING},
          std::pair{IDC_RANGE_LABEL, IDC_RANGE}, std::pair{IDC_BANDWIDTH_LABEL, IDC_BANDWIDTH}}) {
        grid->addWidget(Add<QLabel>(label), row, 0);
        grid->addWidget(Add<QComboBox>(combo), row++, 1);
    }
    grid->addWidget(Add<QCheckBox>(IDC_RANGE_FROM_SCALE), row++, 0, 1, 2);
    grid->addWidget(Add<QCheckBox>(IDC_APPLY_ALL), row++, 0, 1, 2);
    top->addWidget(options);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    // These controls need no handler of their own: their values are read from the widgets when
    // settings are compared or applied, so a change just has to refresh the enabled states.
    const auto update = [this] { UpdateControls(); };
    for (int id : {IDC_COUPLING, IDC_SCALE, IDC_STYLE, IDC_BANDWIDTH, IDC_LABEL})
        OnChanged(id, update);
    for (int id : {IDC_DISABLE, IDC_RANGE_FROM_SCALE, IDC_APPLY_ALL})
        OnClicked(id, update);
    // These four need more than a refresh: the channel reloads the dialog, the impedance refills
    // the range list, and probe and range store their choice in a member.
    OnChanged(IDC_CHANNEL, [this] { OnSelchangeChannel(); });
    OnChanged(IDC_PROBE, [this] { OnSelchangeProbe(); });
    OnChanged(IDC_IMPEDANCE, [this] { OnSelchangeImpedance(); });
    OnChanged(IDC_RANGE, [this] { OnSelchangeRange(); });
    OnClicked(IDC_COLOR, [this] { OnColor(); });
    OnClicked(IDC_APPLY, [this] { Apply(ChannelIndex); });
}

CVerticalDlg::~CVerticalDlg() = default;

QComboBox* CVerticalDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

bool CVerticalDlg::Checked(int id) const
{
    return Control<QCheckBox>(id)->isChecked();
}

// Colour, probe attenuation and input range are absent here because OnColor, OnSelchangeProbe and
// OnSelchangeRange write their members directly.
void CVerticalDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_CHANNEL, ChannelIndex);
    DDX_CBIndex(dx, IDC_STYLE, StylePosition);
    DDX_Text(dx, IDC_LABEL, Label);
    DDV_MaxChars(dx, Label, 20);
    DDX_Check(dx, IDC_DISABLE, Disabled);
    DDX_Check(dx, IDC_RANGE_FROM_SCALE, RangeFromScale);
    DDX_CBIndex(dx, IDC_COUPLING, CouplingPosition);
    DDX_CBIndex(dx, IDC_SCALE, ScalePosition);
    DDX_CBIndex(dx, IDC_BANDWIDTH, BandwidthPosition);
    DDX_Check(dx, IDC_APPLY_ALL, ApplyToAll);
    // The impedance list is filtered by what the board supports, so its position says nothing
    // fixed; the id in the item data is saved instead. With nothing selected the earlier id stays.
    if (dx.m_bSaveAndValidate) {
        const QComboBox* impedance = Combo(IDC_IMPEDANCE);
        if (impedance->currentIndex() >= 0)
            ImpedanceId = impedance->currentData().toInt();
    }
}

bool CVerticalDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    // The channel list comes first, then the settings of the channel that ChannelIndex names.
    FillChannels();
    LoadChannel();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

void CVerticalDlg::FillChannels()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    // Rebuilding the list changes its current index, which would otherwise run OnSelchangeChannel
    // in the middle of the refill.
    const QSignalBlocker quiet(channels);
    FillComboTextsFirstN(channels, CGlobal::Instance().ChannelNameTable, CConfig::Instance().ChannelCount,
                         ChannelIndex);
}

void CVerticalDlg::Refresh()
{
    FillChannels();
    LoadChannel();
}

void CVerticalDlg::SelectChannel(int channel)
{
    // OnSelchangeChannel is passed along so that a switch made from code takes the same confirm
    // and reload path as a choice made by the user.
    SelectToolEntry(Combo(IDC_CHANNEL), channel, ChannelIndex, [this] { OnSelchangeChannel(); });
}

// Works in two stages, record to members and then members to controls. The pending edits of the
// dialog are overwritten, so callers that want to keep them must apply first.
void CVerticalDlg::LoadChannel()
{
    // Held until the end of the method, so that filling the controls does not run the change
    // handlers while some of them still show the previous channel.
    const NotifyBlocker quiet(*this);
    const int c = ChannelIndex;
    CConfig& config = CConfig::Instance();
    // Without a record the members keep their values, and the controls are filled from those.
    if (const CChannelConfig* record = config.GetTrace(c)) {
        Color = record->Color;
        StylePosition = record->LineStyle;
        Label = record->Label;
        Disabled = record->Disabled ? 1 : 0;
        RangeFromScale = record->SetRangeFromScale ? 1 : 0;
        ScalePosition = record->VoltsPerDivListItem;
        ProbeAttenuation = record->ProbeAttenuation;
        InputRangeId = record->InputRangeId;
        ImpedanceId = record->Impedance;
        CouplingPosition = record->CouplingListItem;
        BandwidthPosition = record->BandwidthListItem;
    }
    // This choice belongs to the whole dialog, not to a channel, so it comes from the
    // configuration itself. IsModified later compares the check box with this member.
    ApplyToAll = config.VeritcalSetAll ? 1 : 0;
    if (CBoard* master = MasterBoard())
        m_bandwidthSupported = master->SupportsBandwidthLimit();
    else
        LogPrintf("[425] Master board is NULL");

    const CGlobal& global = CGlobal::Instance();
    ShowColor();
    FillComboTexts(Combo(IDC_STYLE), global.TraceStyleTable, StylePosition);
    SetItemText(IDC_LABEL, Label);
    Control<QCheckBox>(IDC_DISABLE)->setChecked(Disabled != 0);
    Control<QCheckBox>(IDC_RANGE_FROM_SCALE)->setChecked(RangeFromScale != 0);
    FillComboSiValues(Combo(IDC_SCALE), global.VoltsDivTable, ScalePosition, "V", 1.0);
    FillComboSiValuesAtLeast(Combo(IDC_PROBE), global.ProbeTable, ProbeAttenuation, "X");
    FillCouplings();
    FillImpedances();
    // Has to follow FillImpedances, because the ranges are filtered by the impedance selected in
    // that combo.
    FillInputRanges();
    FillComboTexts(Combo(IDC_BANDWIDTH), global.BandwidthTable, BandwidthPosition);
    Control<QCheckBox>(IDC_APPLY_ALL)->setChecked(ApplyToAll != 0);
    // Comes after the controls are filled, since IsModified compares them with the record to
    // decide whether Apply is enabled.
    UpdateControls();
    // Remembers whose settings are on show; OnSelchangeChannel needs it once the combo has already
    // moved to another channel.
    m_loadedChannel = c;
}

void CVerticalDlg::ShowColor()
{
    Control<CColorButton>(IDC_COLOR)->SetBackgroundColor(Color);
}

// Lists the couplings that the master board's type and revision support. CouplingListItem stores a
// position in this filtered list, not an id, so changing the order or the filter changes what a
// stored position means. With DC and AC supported, 0 is DC and 1 is AC.
void CVerticalDlg::FillCouplings()
{
    CBoard* master = MasterBoard();
    // Returns before the list is cleared, so the entries already there stay.
    if (!master) {
        LogPrintf("[425] Master board is NULL");
        return;
    }
    QComboBox* combo = Combo(IDC_COUPLING);
    const QSignalBlocker quiet(combo);
    combo->clear();
    const auto type = static_cast<kvx::board_type_t>(master->GetBoardType());
    const kvu::version_pair_t revision = master->GetBoardRevision();
    // An exception from the lookup counts as not supported, which keeps one unknown combination
    // from stopping the whole fill.
    const auto supported = [&](kvx::coupling_t coupling) {
        try {
            return kvu::coupling_supported(type, coupling, revision);
        } catch (const std::exception&) {
            return false;
        }
    };
    if (supported(kvx::coupling_t::dc))
        combo->addItem(QString::fromStdString(LoadResString(sid::CouplingDc)), 2);
    if (supported(kvx::coupling_t::ac))
        combo->addItem(QString::fromStdString(LoadResString(sid::CouplingAc)), 1);
    // Ground coupling is an R&D tool.
    if (supported(kvx::coupling_t::gnd) && CConfig::Instance().KorvelDSOMode == 1)
        combo->addItem(QString::fromStdString(LoadResString(sid::CouplingGround)), 4);
    // A stored position beyond the list falls back to the last entry: with two couplings listed,
    // position 2 selects index 1.
    if (CouplingPosition >= 0 && CouplingPosition < combo->count())
        combo->setCurrentIndex(CouplingPosition);
    else if (combo->count() > 0)
        combo->setCurrentIndex(combo->count() - 1);
}

// Offers the impedances the master board supports and selects the one matching ImpedanceId.
// Without a master board the list ends up empty.
void CVerticalDlg::FillImpedances()
{
    QComboBox* combo = Combo(IDC_IMPEDANCE);
    const QSignalBlocker quiet(combo);
    combo->clear();
    CBoard* master = MasterBoard();
    for (kvx::impedance_t impedance : kvx::valid_impedances()) {
        // The C value of the enum is what the record stores and what the board is asked about, so
        // it also becomes the item data.
        const auto id = static_cast<std::int32_t>(kvx::to_c(impedance));
        if (!master || !master->IsImpedanceSupported(id))
            continue;
        // An impedance that has no ohm value to show throws here and is left out of the list.
        double ohms = 0.0;
        try {
            ohms = kvx::impedance_ohms(impedance);
        } catch (const std::exception&) {
            continue;
        }
        combo->addItem(QString::fromStdString(FormatSiValue(ohms, "\u03A9")), id);
        if (id == ImpedanceId)
            combo->setCurrentIndex(combo->count() - 1);
    }
    if (combo->currentIndex() < 0 && combo->count() > 0)
        combo->setCurrentIndex(combo->count() - 1);
}

// Rebuilds the range list for the impedance now selected, so it has to run again whenever that
// selection changes. The signal blocker keeps OnSelchangeRange from storing an id while the list
// is being rebuilt.
void CVerticalDlg::FillInputRanges()
{
    QComboBox* impedances = Combo(IDC_IMPEDANCE);
    if (impedances->currentIndex() < 0 && impedances->count() > 0) {
        LogPrintf("[424] No impedance selected");
        const QSignalBlocker quiet(impedances);
        impedances->setCurrentIndex(0);
    }
    // -1 stands for no impedance selected and is passed on to the board's support check.
    const std::int32_t impedance = impedances->currentIndex() >= 0 ? impedances->currentData().toInt() : -1;
    QComboBox* combo = Combo(IDC_RANGE);
    const QSignalBlocker quiet(combo);
    combo->clear();
    CBoard* master = MasterBoard();
    for (kvx::input_range_t range : kvx::valid_input_ranges()) {
        const auto id = static_cast<std::int32_t>(kvx::to_c(range));
        if (!master || !master->IsInputRangeIdSupported(id, impedance))
            continue;
        combo->addItem(QString::fromStdString(RangeName(id)), id);
        if (id == InputRangeId)
            combo->setCurrentIndex(combo->count() - 1);
    }
    if (combo->currentIndex() < 0 && combo->count() > 0)
        combo->setCurrentIndex(combo->count() - 1);
}

void CVerticalDlg::UpdateControls()
{
    // The channel combo and the Disable box are not in the list below, so a disabled channel can
    // still be left or enabled again.
    const bool off = Checked(IDC_DISABLE);
    for (int id : {IDC_DISPLAY_GROUP, IDC_COLOR_LABEL, IDC_COLOR, IDC_STYLE_LABEL, IDC_STYLE, IDC_LABEL_LABEL,
                   IDC_LABEL, IDC_OPTIONS_GROUP, IDC_SCALE_LABEL, IDC_SCALE, IDC_PROBE_LABEL, IDC_PROBE,
                   IDC_IMPEDANCE_LABEL, IDC_IMPEDANCE, IDC_COUPLING_LABEL, IDC_COUPLING, IDC_RANGE_LABEL,
                   IDC_RANGE_FROM_SCALE, IDC_APPLY_ALL})
        EnableItem(id, !off);
    // With the range taken from the scale, the combo merely shows the result and cannot be edited.
    EnableItem(IDC_RANGE, !off && !Checked(IDC_RANGE_FROM_SCALE));
    EnableItem(IDC_BANDWIDTH_LABEL, !off && m_bandwidthSupported);
    EnableItem(IDC_BANDWIDTH, !off && m_bandwidthSupported);
    EnableItem(IDC_APPLY, IsModified());
}

// Compares the dialog with the stored record. Text, positions and check boxes come from the
// widgets, while colour, probe and range come from the members their handlers maintain. A hidden
// dialog or a missing record counts as unmodified, which leaves Apply disabled.
bool CVerticalDlg::IsModified() const
{
    if (!isVisible())
        return false;
    const CChannelConfig* record = CConfig::Instance().GetTrace(ChannelIndex);
    if (!record)
        return false;
    const QComboBox* impedance = Combo(IDC_IMPEDANCE);
    const bool fromScale = Checked(IDC_RANGE_FROM_SCALE);
    // The input range is skipped while it follows the scale, since it is then not the user's
    // choice. An empty impedance combo compares as -1.
    return Combo(IDC_STYLE)->currentIndex() != record->LineStyle || ItemText(IDC_LABEL) != record->Label ||
           Color != record->Color || Checked(IDC_DISABLE) != record->Disabled ||
           fromScale != record->SetRangeFromScale ||
           Combo(IDC_SCALE)->currentIndex() != record->VoltsPerDivListItem ||
           ProbeAttenuation != record->ProbeAttenuation ||
           (!fromScale && InputRangeId != record->InputRangeId) ||
           (impedance->currentIndex() >= 0 ? impedance->currentData().toInt() : -1) != record->Impedance ||
           Combo(IDC_COUPLING)->currentIndex() != record->CouplingListItem ||
           Combo(IDC_BANDWIDTH)->currentIndex() != record->BandwidthListItem ||
           Checked(IDC_APPLY_ALL) != (ApplyToAll != 0);
}

bool CVerticalDlg::Apply(int c)
{
    // A disabled button means there is nothing to store, which counts as success so that OnOK can
    // close the dialog.
    if (!Item(IDC_APPLY)->isEnabled())
        return true;
    if (!UpdateData(true))
        return false;
    CConfig& config = CConfig::Instance();
    if (CChannelConfig* record = config.GetTrace(c)) {
        // Panels are updated for a colour change alone, so the old colour has to be compared
        // before it is replaced.
        if (record->Color != Color) {
            record->Color = Color;
            if (m_host)
                m_host->ToolUpdateAllPanels();
        }
        // Colour, style and label go to channel c even when "apply to all" is ticked; the
        // remaining settings pass through ApplyChannel.
        record->LineStyle = StylePosition;
        record->Label = Label;
    }
    if (ApplyToAll)
        for (int i = 0; i < config.ChannelCount; ++i)
            ApplyChannel(i);
    else
        ApplyChannel(c);
    config.VeritcalSetAll = ApplyToAll != 0;
    if (m_host)
        m_host->ToolInputSettingsChanged();
    // The record now matches the dialog. The Apply button may have held the focus, so OK takes it.
    EnableItem(IDC_APPLY, false);
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
    return true;
}

// Writes the disabled state and input options into channel i's record, then rearms the board that
// owns it and notifies the host. The values come from the controls, so a loop over the channels
// gives them the same settings.
void CVerticalDlg::ApplyChannel(int i)
{
    CConfig& config = CConfig::Instance();
    CChannelConfig* record = config.GetTrace(i);
    if (!record)
        return;
    const CGlobal& global = CGlobal::Instance();
    record->Disabled = Checked(IDC_DISABLE);
    const int scale = Combo(IDC_SCALE)->currentIndex();
    // -1, meaning no selection, is rejected here too, before the position is used as a table
    // index.
    if (scale < 0 || static_cast<std::size_t>(scale) >= global.VoltsDivTable.size())
        throw std::invalid_argument("volts per division position");
    record->VoltsPerDivListItem = scale;
    record->VoltsPerDivision = global.VoltsDivTable[static_cast<std::size_t>(scale)].m_value;
    const bool fromScale = Checked(IDC_RANGE_FROM_SCALE);
    record->SetRangeFromScale = fromScale;
    const QComboBox* impedance = Combo(IDC_IMPEDANCE);
    if (impedance->currentIndex() >= 0)
        record->Impedance = impedance->currentData().toInt();
    record->CouplingListItem = Combo(IDC_COUPLING)->currentIndex();
    record->ProbeAttenuation = ProbeAttenuation;
    record->BandwidthListItem = Combo(IDC_BANDWIDTH)->currentIndex();
    // The host receives just the channel number, so the new scale has to be in the record before
    // this call. The range id is read back from the record afterwards and shown in the combo.
    if (fromScale) {
        if (m_host)
            m_host->ToolSetRangeFromScale(i);
        QComboBox* ranges = Combo(IDC_RANGE);
        const QSignalBlocker quiet(ranges);
        if (const int at = ranges->findData(record->InputRangeId); at >= 0)
            ranges->setCurrentIndex(at);
    } else {
        record->InputRangeId = InputRangeId;
    }
    if (i < CConfig::kFirstTriggerEngineTrace) {
        config.ScaleChangeTick[i] = platform::GetTickCount();
        // The remainder keeps the shift below 32, as a larger one would be undefined: channel 33
        // sets bit 1.
        config.ScaleChangeMask |= 1u << (i % 32);
    }
    const int perBoard = config.ChannelsPerBoard;
    // With 8 channels per board, channel 19 belongs to board 2, counting from 0. A zero channel
    // count gives -1 and ends in the exception instead of a division by zero.
    const int b = perBoard > 0 ? i / perBoard : -1;
    if (b < 0 || b >= CBoardSystem::kMaxBoards)
        throw std::invalid_argument("board index");
    CBoardSystem* system = System();
    // Without an open system or board the rearm is skipped, but the settings stay stored and the
    // host is still notified.
    if (CBoard* board = system ? system->GetBoard(b) : nullptr) {
        RearmBoard(board, kRearmChannel);
        RearmBoard(board, kRearmTrigger);
    }
    if (m_host) {
        m_host->ToolUpdateSampleRate();
        m_host->ToolUpdateTriggerColor();
        m_host->ToolUpdateTriggerMarkers(b);
    }
}

void CVerticalDlg::OnSelchangeChannel()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    // The combo already shows the new channel, so m_loadedChannel names the one whose edits are
    // pending. A false result ends the switch before anything is reloaded.
    if (!ConfirmToolSelection(channels, m_loadedChannel, IsModified(), sid::ApplyChannelChanges,
                              [this](int channel) { return Apply(channel); }))
        return;
    ChannelIndex = channels->currentIndex();
    LoadChannel();
    channels->setFocus();
}

void CVerticalDlg::OnSelchangeImpedance()
{
    FillInputRanges();
    UpdateControls();
}

void CVerticalDlg::OnSelchangeProbe()
{
    // The member takes the row's value, not its position; with no row selected it keeps the old
    // attenuation.
    if (const CIdValue<double>* row = GetComboSelRow<double>(Combo(IDC_PROBE)))
        ProbeAttenuation = row->m_value;
    UpdateControls();
}

void CVerticalDlg::OnSelchangeRange()
{
    const QComboBox* ranges = Combo(IDC_RANGE);
    if (ranges->currentIndex() >= 0) {
        const std::int32_t id = ranges->currentData().toInt();
        // The id is accepted after it is found among the library's valid ranges; otherwise
        // InputRangeId stays as it was.
        for (kvx::input_range_t range : kvx::valid_input_ranges())
            if (static_cast<std::int32_t>(kvx::to_c(range)) == id)
                InputRangeId = id;
    }
    UpdateControls();
}

void CVerticalDlg::OnColor()
{
    // A cancelled colour dialog yields no value and keeps the colour. A chosen one shows on the
    // button at once but reaches the record through Apply.
    if (const auto chosen = platform::ChooseColor(this, Color)) {
        Color = *chosen;
        ShowColor();
    }
    UpdateControls();
}

void CVerticalDlg::OnOK()
{
    // A failed Apply keeps the dialog open with its edits.
    if (!Apply(ChannelIndex))
        return;
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(platform::IDOK);
}

// Drops edits that were not applied, while settings applied earlier remain. The window position is
// saved on this path as well.
void CVerticalDlg::OnCancel()
{
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(platform::IDCANCEL);
}
