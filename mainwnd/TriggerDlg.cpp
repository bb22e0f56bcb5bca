/*
 * Lets the user edit one board's trigger settings and puts them into effect. LoadBoard copies the
 * board's settings block into the public members and the controls; UpdateControls then greys out
 * what the current choices rule out. Apply goes the other way, through UpdateData into the
 * members, then into the settings block, RearmBoard and the host's redraw. BoardIndex is the board
 * being edited and m_loadedBoard the one the controls were last filled from. FillBoards has to run
 * before LoadBoard, because it brings BoardIndex into range.
 */
#include "mainwnd/TriggerDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/ToolSelection.h"
#include "core/ui/WindowPosition.h"
#include "kvx/Electrical.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/IToolWindowHost.h"
#include "mainwnd/SweepDlg.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

CBoardSystem* System()
{
    return CGlobal::Instance().m_boardSystem.get();
}

CBoard* MasterBoard()
{
    CBoardSystem* system = System();
    return system ? system->GetMasterBoard() : nullptr;
}

// A negative stored count reads as 0, so loops over the boards simply do not run.
int SystemBoardCount()
{
    return std::max(CConfig::Instance().BoardCount, 0);
}

// The settings block of board b; std::invalid_argument outside the settings' board array.
CBoardConfig& BoardRecord(int b)
{
    if (b < 0 || b >= CConfig::kMaxBoards)
        throw std::invalid_argument("board index");
    return CConfig::Instance().Boards[b];
}

// Turns a combo position into its table row. A combo without a selection gives -1, which throws
// here instead of reading outside the table.
template <class T> const CIdValue<T>& RowAt(const CArrayIdValue<T>& table, int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= table.size())
        throw std::invalid_argument("table position");
    return table[static_cast<std::size_t>(position)];
}

} // namespace

// Builds the controls and connects their handlers; the values arrive later, in OnInitDialog. The
// host may be null, so it is tested before each use.
CTriggerDlg::CTriggerDlg(IToolWindowHost* host, QWidget* parent) : CHtmlHelpDialog(IDD, parent), m_host(host)
{
    auto* top = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    head->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "Board ID"
    head->addWidget(Add<QComboBox>(IDC_BOARD), 0, 1);
    head->addWidget(Add<QLabel>(platform::IDC_STATIC), 1, 0); // "Trigger Engine"
    head->addWidget(Add<QComboBox>(IDC_OPERATION), 1, 1);
    top->addLayout(head);

    // Engines J and K get the same layout from different ids. The ids are plain ints passed by
    // position, so a swapped pair would compile and put controls in the wrong place.
    const auto engine = [this, top](int group, int sourceLabel, int source, int slopeLabel, int slope,
                                    int levelLabel, int level, int spin, int sweep, int voltsLabel,
                                    int volts) {
        auto* box = Add<QGroupBox>(group);
        auto* grid = new QGridLayout(box);
        grid->addWidget(Add<QLabel>(sourceLabel), 0, 0);
        grid->addWidget(Add<QComboBox>(source), 0, 1, 1, 2);
        grid->addWidget(Add<QLabel>(slopeLabel), 1, 0);
        grid->addWidget(Add<QComboBox>(slope), 1, 1, 1, 2);
        grid->addWidget(Add<QLabel>(levelLabel), 2, 0);
        auto* edit = Add<QLineEdit>(level);
        grid->addWidget(edit, 2, 1);
        auto* updown = Add<platform::SpinButton>(spin);
        updown->SetBuddy(edit);
        grid->addWidget(updown, 2, 2);
        grid->addWidget(Add<QPushButton>(sweep), 2, 3);
        grid->addWidget(Add<QLabel>(voltsLabel), 3, 0);
        auto* readout = Add<QLineEdit>(volts);
        // The volts are worked out by UpdateEngine from level and source, so the user cannot type
        // here.
        readout->setReadOnly(true);
        grid->addWidget(readout, 3, 1, 1, 2);
        top->addWidget(box);
    };
    engine(IDC_GROUP_J, IDC_SOURCE_J_LABEL, IDC_SOURCE_J, IDC_SLOPE_J_LABEL, IDC_SLOPE_J, IDC_LEVEL_J_LABEL,
           IDC_LEVEL_J, IDC_LEVEL_J_SPIN, IDC_SWEEP_J, IDC_VOLTS_J_LABEL, IDC_VOLTS_J);
    engine(IDC_GROUP_K, IDC_SOURCE_K_LABEL, IDC_SOURCE_K, IDC_SLOPE_K_LABEL, IDC_SLOPE_K, IDC_LEVEL_K_LABEL,
           IDC_LEVEL_K, IDC_LEVEL_K_SPIN, IDC_SWEEP_K, IDC_VOLTS_K_LABEL, IDC_VOLTS_K);

    auto* external = Add<QGroupBox>(IDC_GROUP_EXTERNAL);
    auto* extGrid = new QGridLayout(external);
    extGrid->addWidget(Add<QLabel>(IDC_EXT_RANGE_LABEL), 0, 0);
    extGrid->addWidget(Add<QComboBox>(IDC_EXT_RANGE), 0, 1);
    extGrid->addWidget(Add<QLabel>(IDC_EXT_COUPLING_LABEL), 1, 0);
    extGrid->addWidget(Add<QComboBox>(IDC_EXT_COUPLING), 1, 1);
    top->addWidget(external);

    auto* enable = Add<QGroupBox>(IDC_GROUP_TRIG_ENABLE);
    auto* teGrid = new QGridLayout(enable);
    teGrid->addWidget(Add<QCheckBox>(IDC_TRIG_ENABLE), 0, 0, 1, 2);
    teGrid->addWidget(Add<QLabel>(IDC_TE_SLOPE_LABEL), 1, 0);
    teGrid->addWidget(Add<QComboBox>(IDC_TE_SLOPE), 1, 1);
    teGrid->addWidget(Add<QPushButton>(IDC_FORCE), 1, 2);
    teGrid->addWidget(Add<QLabel>(IDC_TE_DIRECTION_LABEL), 2, 0);
    teGrid->addWidget(Add<QComboBox>(IDC_TE_DIRECTION), 2, 1);
    top->addWidget(enable);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    const auto update = [this] { UpdateControls(); };
    for (int id : {IDC_OPERATION, IDC_SLOPE_J, IDC_SLOPE_K, IDC_SOURCE_J, IDC_SOURCE_K, IDC_EXT_COUPLING,
                   IDC_EXT_RANGE, IDC_TE_SLOPE, IDC_TE_DIRECTION})
        OnChanged(id, update);
    OnClicked(IDC_TRIG_ENABLE, update);
    // Typing a level refreshes the volts readout and the Apply button at once. While the window is
    // hidden this is skipped; LoadBoard ends with its own UpdateControls.
    for (int id : {IDC_LEVEL_J, IDC_LEVEL_K})
        OnChanged(id, [this] {
            if (isVisible())
                UpdateControls();
        });
    OnChanged(IDC_BOARD, [this] { OnSelchangeBoard(); });
    OnClicked(IDC_APPLY, [this] { Apply(BoardIndex); });
    OnClicked(IDC_SWEEP_J, [this] { OnSweep(0); });
    OnClicked(IDC_SWEEP_K, [this] { OnSweep(1); });
    OnClicked(IDC_FORCE, [this] { OnForce(); });
}

CTriggerDlg::~CTriggerDlg() = default;

QComboBox* CTriggerDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

// Gives the table id of the selected row, not its position, or -1 without a selection. The kSource
// constants are ids, so compare them with this and not with currentIndex.
int CTriggerDlg::SelectedId(int comboId) const
{
    const CIdValue<std::string>* row = GetComboSelRow<std::string>(Combo(comboId));
    return row ? row->m_id : -1;
}

// Blanks around the number are ignored, while an empty text or "12.5" gives none. The range is not
// checked here: "150" comes back as 150 and is refused only by the exchange in Apply.
std::optional<int> CTriggerDlg::LevelText(int engine) const
{
    bool ok = false;
    const int value =
        QString::fromStdString(ItemText(engine == 0 ? IDC_LEVEL_J : IDC_LEVEL_K)).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void CTriggerDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    // The range combo lists only the ranges the master board supports, so its position says
    // nothing about the id. The id is therefore read from the item's data, with -1 for no
    // selection.
    if (dx.m_bSaveAndValidate) {
        const QComboBox* range = Combo(IDC_EXT_RANGE);
        ExtRangeId = range->currentIndex() >= 0 ? range->currentData().toInt() : -1;
    }
    DDX_CBIndex(dx, IDC_EXT_COUPLING, CouplingPosition);
    DDX_CBIndex(dx, IDC_SLOPE_J, SlopePosition[0]);
    DDX_CBIndex(dx, IDC_SLOPE_K, SlopePosition[1]);
    DDX_CBIndex(dx, IDC_SOURCE_J, SourcePosition[0]);
    DDX_CBIndex(dx, IDC_SOURCE_K, SourcePosition[1]);
    DDX_CBIndex(dx, IDC_OPERATION, OperationPosition);
    DDX_Text(dx, IDC_LEVEL_J, LevelPercent[0]);
    DDV_MinMaxInt(dx, LevelPercent[0], -100, 100);
    DDX_Text(dx, IDC_LEVEL_K, LevelPercent[1]);
    DDV_MinMaxInt(dx, LevelPercent[1], -100, 100);
    // Saving also overwrites BoardIndex with the position of the board combo, which may already
    // show a newly chosen board.
    DDX_CBIndex(dx, IDC_BOARD, BoardIndex);
    DDX_Check(dx, IDC_TRIG_ENABLE, TrigEnable);
    DDX_CBIndex(dx, IDC_TE_SLOPE, TrigEnableSlopePosition);
    DDX_CBIndex(dx, IDC_TE_DIRECTION, DirectionPosition);
}

bool CTriggerDlg::OnInitDialog()
{
    // The order matters: the spin ranges are set before the levels are filled in, and FillBoards
    // corrects BoardIndex before LoadBoard uses it as an index.
    CHtmlHelpDialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_LEVEL_J_SPIN)->SetRange(-100, 100);
    Control<platform::SpinButton>(IDC_LEVEL_K_SPIN)->SetRange(-100, 100);
    FillBoards();
    LoadBoard();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Entries are labelled from 1 while their position is the board index from 0, so entry "2" is
// board 1. The combo's signals are blocked, or refilling it would look like the user changing
// boards.
void CTriggerDlg::FillBoards()
{
    QComboBox* boards = Combo(IDC_BOARD);
    const QSignalBlocker quiet(boards);
    boards->clear();
    const int count = SystemBoardCount();
    for (int b = 1; b <= count; ++b)
        boards->addItem(QString::number(b));
    // If board 3 was selected and only two boards remain, the selection falls back to board 0.
    // With no boards the list stays empty and BoardIndex is still 0.
    if (BoardIndex < 0 || BoardIndex >= count)
        BoardIndex = 0;
    boards->setCurrentIndex(BoardIndex);
}

// Edits that were not applied are lost without a question, because LoadBoard fills the controls
// from the settings again.
void CTriggerDlg::Refresh()
{
    FillBoards();
    LoadBoard();
}

void CTriggerDlg::SelectBoard(int board)
{
    SelectToolEntry(Combo(IDC_BOARD), board, BoardIndex, [this] { OnSelchangeBoard(); });
}

void CTriggerDlg::LoadBoard()
{
    // Filling the controls must not run their handlers, since UpdateControls would judge a mixture
    // of old and new values. It is called once by hand when all of them are filled.
    const NotifyBlocker quiet(*this);
    const int b = BoardIndex;
    const std::string caption = SystemBoardCount() < 2 ? LoadResString(sid::ConfigureTrigger)
                                                       : FormatBoardResString(sid::ConfigureBoardTrigger, b);
    if (!caption.empty())
        setWindowTitle(QString::fromStdString(caption));

    const CBoardConfig& record = BoardRecord(b);
    OperationPosition = record.TrigOperationListItem;
    ExtRangeId = record.ExtTrigRange;
    CouplingPosition = record.ExtTrigCouplingListItem;
    for (int e = 0; e < 2; ++e) {
        SourcePosition[e] = record.TriggerEngine[e].SourceListItem;
        SlopePosition[e] = record.TriggerEngine[e].SlopeListItem;
        // A fraction in the stored level is cut toward zero, so 12.7 is shown as 12. IsModified
        // cuts the stored value in the same way, so merely loading it does not count as an edit.
        LevelPercent[e] = static_cast<std::int32_t>(record.TriggerEngine[e].LevelPercent);
    }
    TrigEnable = record.EnableAuxIoTrigEnable ? 1 : 0;
    // The stored flag serves as a combo position, so it is reduced to 0 or 1.
    TrigEnableSlopePosition = record.TrigEnableSlopeListItem ? 1 : 0;
    DirectionPosition = record.TrigEnableSourceListItem;

    // Without a master board both flags keep their last values, which start out false.
    if (CBoard* master = MasterBoard()) {
        m_triggerEnableSupported = master->SupportsTriggerEnable();
        m_triggerEnableOutputSupported = master->SupportsTriggerEnableOutput();
    }

    const CGlobal& global = CGlobal::Instance();
    FillComboTexts(Combo(IDC_OPERATION), global.TriggerEngineTable, OperationPosition);
    FillComboTexts(Combo(IDC_SOURCE_J), global.TriggerSourceTable, SourcePosition[0]);
    FillComboTexts(Combo(IDC_SLOPE_J), global.TriggerSlopeTable, SlopePosition[0]);
    SetItemText(IDC_LEVEL_J, std::to_string(LevelPercent[0]));
    FillComboTexts(Combo(IDC_SOURCE_K), global.TriggerSourceTable, SourcePosition[1]);
    FillComboTexts(Combo(IDC_SLOPE_K), global.TriggerSlopeTable, SlopePosition[1]);
    SetItemText(IDC_LEVEL_K, std::to_string(LevelPercent[1]));
    FillExternalRanges();
    FillComboTexts(Combo(IDC_EXT_COUPLING), global.ExtTriggerCouplingTable, CouplingPosition);
    Control<QCheckBox>(IDC_TRIG_ENABLE)->setChecked(TrigEnable != 0);
    FillComboTexts(Combo(IDC_TE_SLOPE), global.TriggerSlopeTable, TrigEnableSlopePosition);
    FillComboTexts(Combo(IDC_TE_DIRECTION), global.TriggerIoTable, DirectionPosition);

    UpdateControls();
    // Set last, once the controls really show board b; OnSelchangeBoard relies on it to know whose
    // edits are pending.
    m_loadedBoard = b;
}

// Offers just the ranges the master board supports and keeps each range's id as item data.
// ExtRangeId must be set beforehand, as it picks the selected entry. Without a master board the
// combo is left as it was.
void CTriggerDlg::FillExternalRanges()
{
    CBoard* master = MasterBoard();
    if (!master) {
        LogPrintf("[425] Master board is NULL");
        return;
    }
    QComboBox* combo = Combo(IDC_EXT_RANGE);
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const CIdValue<std::string>& row : CGlobal::Instance().m_extTriggerRanges) {
        if (!master->IsExternalTriggerRangeSupported(row.m_id))
            continue;
        combo->addItem(QString::fromStdString(row.m_value), row.m_id);
        if (row.m_id == ExtRangeId)
            combo->setCurrentIndex(combo->count() - 1);
    }
    // A stored range that the master board lacks matches no entry, so the first supported one is
    // selected. UpdateControls then takes that id into ExtRangeId.
    if (combo->count() > 0 && combo->currentIndex() < 0)
        combo->setCurrentIndex(0);
}

// Reads the source's range in volts for the readout of UpdateEngine. For a channel it uses the
// stored channel settings, for the external input the range now selected in the combo, so the
// readout follows a choice that is not applied yet.
double CTriggerDlg::GetSourceFullScaleVolts(int sourcePosition) const
{
    const int id = RowAt(CGlobal::Instance().TriggerSourceTable, sourcePosition).m_id;
    if (id == kSourceExternal) {
        const QComboBox* range = Combo(IDC_EXT_RANGE);
        if (range->currentIndex() < 0)
            return 0.0;
        return GetExternalTriggerRangeVolts(range->currentData().toInt()).value_or(0.0);
    }
    // Ids 2 and 3 are the external input and the disabled source, so channels from the third on
    // are shifted by two: id 1 is channel 1, id 4 is channel 2 and id 17 is channel 15.
    const int channel = id < 2 ? id : (id >= 4 && id <= 17 ? id - 2 : -1);
    const CConfig& config = CConfig::Instance();
    // A channel the board does not have is no source: its index would name another board's
    // channel.
    if (channel < 0 || channel >= config.ChannelsPerBoard)
        return 0.0;
    // Channels of all boards lie in one row: with 4 channels per board, channel 3 of board 1 is
    // trace 7. A zero attenuation is caught before the division below.
    const CChannelConfig* record = config.GetTrace(BoardIndex * config.ChannelsPerBoard + channel);
    if (!record || record->ProbeAttenuation == 0.0)
        return 0.0;
    // An input range id that the kvx calls reject with an exception counts as 0 V, so a bad
    // setting cannot abort the refresh of the window.
    try {
        return kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(record->InputRangeId)) /
               record->ProbeAttenuation;
    } catch (const std::exception&) {
        return 0.0;
    }
}

// Enables one engine's controls in three steps: the source while the engine is active, the slope
// while its source is not disabled, and the level only if the source also has an adjustable one.
// The source stays usable at the second step, otherwise a disabled engine could not be switched on
// again.
void CTriggerDlg::UpdateEngine(int engine, bool active, int sourceId, bool levelAllowed)
{
    const bool j = engine == 0;
    // A disabled source keeps its combo usable but switches the rest of the engine off.
    const bool live = active && sourceId != kSourceDisabled;
    EnableItem(j ? IDC_GROUP_J : IDC_GROUP_K, active);
    EnableItem(j ? IDC_SOURCE_J_LABEL : IDC_SOURCE_K_LABEL, active);
    EnableItem(j ? IDC_SOURCE_J : IDC_SOURCE_K, active);
    EnableItem(j ? IDC_SLOPE_J_LABEL : IDC_SLOPE_K_LABEL, live);
    EnableItem(j ? IDC_SLOPE_J : IDC_SLOPE_K, live);
    const bool level = live && levelAllowed;
    static constexpr int kLevelJ[] = {IDC_LEVEL_J_LABEL, IDC_LEVEL_J, IDC_LEVEL_J_SPIN, IDC_VOLTS_J_LABEL,
                                      IDC_VOLTS_J};
    static constexpr int kLevelK[] = {IDC_LEVEL_K_LABEL, IDC_LEVEL_K, IDC_LEVEL_K_SPIN, IDC_VOLTS_K_LABEL,
                                      IDC_VOLTS_K};
    for (int id : j ? kLevelJ : kLevelK)
        EnableItem(id, level);
    // The sweep moves the level, so it needs an adjustable level as well as the SweepEnable
    // setting.
    EnableItem(j ? IDC_SWEEP_J : IDC_SWEEP_K, CConfig::Instance().SweepEnable && level);
    std::string readout;
    if (live) {
        // The percentage becomes a code around 128 and is cut to a whole step, so the readout
        // shows the volts of that step. A level of 50 gives 191.5, cut to 191; with 2 V full scale
        // that is 63 * 2 / 255, about 0.494 V. Text that is no number counts as 0.
        const int code = static_cast<int>(LevelText(engine).value_or(0) * 127.0 / 100.0 + 128.0);
        const double fullScale =
            GetSourceFullScaleVolts(Combo(j ? IDC_SOURCE_J : IDC_SOURCE_K)->currentIndex());
        readout = FormatSiValue((code - 128) * fullScale / 255.0, "V");
    }
    SetItemText(j ? IDC_VOLTS_J : IDC_VOLTS_K, readout);
}

// Works out afresh which controls are usable, from the controls themselves and CConfig, so it can
// run after a change to any of them. Greying a control does not clear its value, and Apply does
// not look at whether a control is greyed.
void CTriggerDlg::UpdateControls()
{
    const int operation = Combo(IDC_OPERATION)->currentIndex();
    if (operation < 0)
        return;
    const CConfig& config = CConfig::Instance();
    // In this DMA mode no board's engines can be edited here. With TriggerOnMasterOnly just board
    // 0 stays editable.
    const bool locked = config.AutoDmaMode == 2 || (config.TriggerOnMasterOnly && BoardIndex != 0);
    EnableItem(IDC_OPERATION, !locked);
    const QComboBox* range = Combo(IDC_EXT_RANGE);
    // Must come before the loop and before IsModified, because both read the range from this
    // member and not from the combo.
    ExtRangeId = range->currentIndex() >= 0 ? range->currentData().toInt() : -1;

    bool live[2] = {false, false};
    int source[2] = {-1, -1};
    for (int e = 0; e < 2; ++e) {
        // Position 0 uses engine J alone and position 1 engine K alone, so each engine is ruled
        // out by the other's position. Position 2, for example, leaves both active.
        const bool active = !locked && operation != (e == 0 ? 1 : 0);
        source[e] = SelectedId(e == 0 ? IDC_SOURCE_J : IDC_SOURCE_K);
        // An external source has an adjustable level unless its range is TTL; the PXI star source
        // has none.
        const bool levelAllowed =
            source[e] == kSourceExternal ? ExtRangeId != kRangeTtl : source[e] != kSourcePxiStar;
        UpdateEngine(e, active, source[e], levelAllowed);
        live[e] = active && source[e] != kSourceDisabled;
    }

    // The external input's range matters as soon as one live engine uses it. Its coupling is
    // greyed for TTL as well.
    const bool external =
        (live[0] && source[0] == kSourceExternal) || (live[1] && source[1] == kSourceExternal);
    for (int id : {IDC_GROUP_EXTERNAL, IDC_EXT_RANGE_LABEL, IDC_EXT_RANGE})
        EnableItem(id, external);
    for (int id : {IDC_EXT_COUPLING_LABEL, IDC_EXT_COUPLING})
        EnableItem(id, external && ExtRangeId != kRangeTtl);

    // Trigger enable needs a board that supports it and at least one live engine to act on.
    const bool te = m_triggerEnableSupported && (live[0] || live[1]);
    EnableItem(IDC_GROUP_TRIG_ENABLE, te);
    EnableItem(IDC_TRIG_ENABLE, te);
    const bool teOn = te && Control<QCheckBox>(IDC_TRIG_ENABLE)->isChecked() && config.AutoDmaMode != 2;
    EnableItem(IDC_TE_SLOPE_LABEL, teOn);
    EnableItem(IDC_TE_SLOPE, teOn);
    for (int id : {IDC_TE_DIRECTION_LABEL, IDC_TE_DIRECTION, IDC_FORCE})
        EnableItem(id, teOn && m_triggerEnableOutputSupported);

    // Comes last because IsModified depends on the ExtRangeId refreshed above.
    EnableItem(IDC_APPLY, IsModified());
}

// Compares the controls with the settings of BoardIndex, not m_loadedBoard, so it has to be asked
// before BoardIndex moves to another board. The range is compared through ExtRangeId, which
// UpdateControls keeps current.
bool CTriggerDlg::IsModified() const
{
    if (!isVisible())
        return false;
    const CBoardConfig& record = BoardRecord(BoardIndex);
    if (Combo(IDC_OPERATION)->currentIndex() != record.TrigOperationListItem ||
        ExtRangeId != record.ExtTrigRange ||
        Combo(IDC_EXT_COUPLING)->currentIndex() != record.ExtTrigCouplingListItem)
        return true;
    for (int e = 0; e < 2; ++e) {
        const CTriggerEngineConfig& engine = record.TriggerEngine[e];
        if (Combo(e == 0 ? IDC_SOURCE_J : IDC_SOURCE_K)->currentIndex() != engine.SourceListItem ||
            Combo(e == 0 ? IDC_SLOPE_J : IDC_SLOPE_K)->currentIndex() != engine.SlopeListItem ||
            // A level that is no number is a change, for Apply to refuse rather than drop.
            LevelText(e) != std::optional<int>(static_cast<int>(engine.LevelPercent)))
            return true;
    }
    // Both sides are reduced to 0 or 1, so two different spellings of "on" do not count as a
    // change.
    return (Control<QCheckBox>(IDC_TRIG_ENABLE)->isChecked() ? 1 : 0) !=
               (record.EnableAuxIoTrigEnable ? 1 : 0) ||
           Combo(IDC_TE_SLOPE)->currentIndex() != (record.TrigEnableSlopeListItem ? 1 : 0) ||
           Combo(IDC_TE_DIRECTION)->currentIndex() != record.TrigEnableSourceListItem;
}

// Writes to the board passed in and not to BoardIndex, since UpdateData may just have changed
// BoardIndex to the combo's new choice. Callers that change boards depend on this.
bool CTriggerDlg::Apply(int b)
{
    // The exchange fills members only, so a refused level leaves the settings block untouched.
    if (!UpdateData(true))
        return false;
    CBoardConfig& record = BoardRecord(b);
    const CGlobal& global = CGlobal::Instance();
    record.TrigOperationListItem = OperationPosition;
    // The operation is stored both as list position and as table id; the two have to be written
    // together to stay in step.
    record.TrigOperationId = RowAt(global.TriggerEngineTable, OperationPosition).m_id;
    record.ExtTrigRange = ExtRangeId;
    record.ExtTrigCouplingListItem = CouplingPosition;
    record.EnableAuxIoTrigEnable = TrigEnable != 0;
    record.TrigEnableSlopeListItem = TrigEnableSlopePosition != 0;
    record.TrigEnableSourceListItem = DirectionPosition;
    // The checkbox and the direction together decide how the AUX connector is set up: off is
    // output mode 0, direction position 0 is an input, any other position is output mode 16. Only
    // the mode of the chosen direction is written; the other one keeps its earlier value.
    if (!TrigEnable) {
        record.AuxOutputMode = 0;
        record.AuxIoConfigureAsInput = false;
    } else if (DirectionPosition == 0) {
        record.AuxInputMode = 1;
        record.AuxIoConfigureAsInput = true;
    } else {
        record.AuxOutputMode = 16;
        record.AuxIoConfigureAsInput = false;
    }
    for (int e = 0; e < 2; ++e) {
        record.TriggerEngine[e].SourceListItem = SourcePosition[e];
        record.TriggerEngine[e].SlopeListItem = SlopePosition[e];
        record.TriggerEngine[e].LevelPercent = LevelPercent[e];
    }
    // BoardRecord has already refused a negative b. This tests the board system's own limit before
    // GetBoard gets the index.
    if (b >= CBoardSystem::kMaxBoards)
        throw std::invalid_argument("board index");
    CBoardSystem* system = System();
    // The settings block has to be complete by now, since rearming derives the trigger parameters
    // from it. Without an open system the settings are still stored and RearmBoard gets null.
    RearmBoard(system ? system->GetBoard(b) : nullptr, kRearmTrigger);
    if (m_host) {
        m_host->ToolUpdateTriggerMarkers(b);
        m_host->ToolUpdateTriggerColor();
        m_host->ToolRefreshDisplay();
    }
    // The controls now match the settings, so there is nothing left to apply. Focus moves to OK
    // because a disabled button cannot hold it.
    EnableItem(IDC_APPLY, false);
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
    return true;
}

void CTriggerDlg::OnSelchangeBoard()
{
    QComboBox* boards = Combo(IDC_BOARD);
    // BoardIndex still names the old board here although the combo shows the new one, so
    // IsModified compares the edits with the settings they came from.
    if (!ConfirmToolSelection(boards, m_loadedBoard, IsModified(), sid::ApplyBoardTriggerChanges,
                              [this](int board) { return Apply(board); }))
        return;
    // Read from the combo only after the question is settled, so LoadBoard fills the controls for
    // the entry that is selected now.
    BoardIndex = boards->currentIndex();
    LoadBoard();
    boards->setFocus();
}

void CTriggerDlg::OnSweep(int engine)
{
    // The sweep starts from what the window shows, so pending edits are applied first; if a level
    // is refused there is no sweep.
    if (!Apply(BoardIndex))
        return;
    // The sweep refreshes this window at every step, which reloads the level members: the
    // level to go back to is the one from before the sweep.
    const int before = LevelPercent[engine];
    CSweepDlg sweep(m_host);
    sweep.BoardIndex = BoardIndex;
    sweep.EngineIndex = engine;
    const int result = sweep.DoModal();
    if (result == platform::IDOK) {
        LevelPercent[engine] = sweep.CurrentLevel;
        SetItemText(engine == 0 ? IDC_LEVEL_J : IDC_LEVEL_K, std::to_string(sweep.CurrentLevel));
    } else if (sweep.CurrentLevel != before) {
        RestoreLevel(engine, before);
    }
}

// Puts back one engine's level without going through Apply, so the other controls are neither
// checked nor stored. The host is not asked for a new trigger colour, as ComputeTriggerColor looks
// at operation and sources but not at levels.
void CTriggerDlg::RestoreLevel(int engine, int percent)
{
    const int b = BoardIndex;
    BoardRecord(b).TriggerEngine[engine].LevelPercent = percent;
    CBoardSystem* system = System();
    RearmBoard(system ? system->GetBoard(b) : nullptr, kRearmTrigger);
    if (m_host) {
        m_host->ToolUpdateTriggerMarkers(b);
        m_host->ToolRefreshDisplay();
    }
    // Member and text are set together, so they agree with the level just stored.
    LevelPercent[engine] = percent;
    SetItemText(engine == 0 ? IDC_LEVEL_J : IDC_LEVEL_K, std::to_string(percent));
}

// Acts on the board at once and does not apply pending edits first. Without a system or a board at
// that index it does nothing.
void CTriggerDlg::OnForce()
{
    if (BoardIndex < 0 || BoardIndex >= CBoardSystem::kMaxBoards)
        throw std::invalid_argument("board index");
    CBoardSystem* system = System();
    if (CBoard* board = system ? system->GetBoard(BoardIndex) : nullptr)
        board->PulseControlBits();
}

void CTriggerDlg::Close(int result)
{
    // The position must be stored while the window still exists, because ending a modeless dialog
    // destroys it.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

// A refused level keeps the window open, so the user can correct it. Without changes the board is
// not rearmed.
void CTriggerDlg::OnOK()
{
    if (IsModified() && !Apply(BoardIndex))
        return;
    Close(platform::IDOK);
}

// Drops edits still in the controls; what Apply has already stored stays in force.
void CTriggerDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
