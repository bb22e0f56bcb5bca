/*
 * Ramps a trigger level on a timer and shows its progress in the dialog. ReadSourceLevel fetches
 * the level and half range of the chosen board and engine, and a range above zero is what enables
 * Run. OnRun validates the edits, picks the first direction and starts m_timer; each tick calls
 * Step, which moves CurrentLevel and passes it to WriteLevel. The sweep settings are loaded when
 * the dialog opens and stored only by OnOK, while the levels themselves reach the configuration as
 * the sweep goes.
 */
#include "mainwnd/SweepDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/WindowPosition.h"
#include "kvx/Electrical.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/IToolWindowHost.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kSourceExternal = 2;
constexpr int kSourceDisabled = 3;

// Null when there is no board system; both callers test for that.
CBoardSystem* System()
{
    return CGlobal::Instance().m_boardSystem.get();
}

} // namespace

CSweepDlg::CSweepDlg(IToolWindowHost* host, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_host(host), m_timer(new QTimer(this))
{
    auto* grid = new QGridLayout;
    int row = 0;
    // Puts a label in column 0 and a combo box across columns 1 and 2, then moves on to the next
    // row.
    const auto line = [this, grid, &row](int field) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        grid->addWidget(Add<QComboBox>(field), row++, 1, 1, 2);
    };
    line(IDC_BOARD);                                            // "&Board"
    line(IDC_ENGINE);                                           // "&Trigger engine"
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0); // "&Current level"
    Add<QLineEdit>(IDC_LEVEL)->setReadOnly(true);
    grid->addWidget(Item(IDC_LEVEL), row++, 1, 1, 2);
    grid->addWidget(Add<QPushButton>(IDC_RUN), row, 1);
    grid->addWidget(Add<QPushButton>(IDC_STOP), row++, 2);
    grid->addWidget(Add<QCheckBox>(IDC_REPEAT), row++, 1, 1, 2);
    line(IDC_DIRECTION); // "&Direction"
    for (const auto [edit, spin] :
         {std::pair{IDC_MINIMUM, IDC_MINIMUM_SPIN}, std::pair{IDC_MAXIMUM, IDC_MAXIMUM_SPIN},
          std::pair{IDC_STEP, IDC_STEP_SPIN}, std::pair{IDC_PERIOD, IDC_PERIOD_SPIN}}) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        auto* field = Add<QLineEdit>(edit);
        grid->addWidget(field, row, 1);
        auto* updown = Add<platform::SpinButton>(spin);
        updown->SetBuddy(field);
        grid->addWidget(updown, row++, 2);
    }
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    // The order matters: ReadSourceLevel sets m_volts, which ShowLevel and UpdateControls then
    // use.
    const auto reread = [this] {
        ReadSourceLevel();
        ShowLevel();
        UpdateControls();
    };
    OnChanged(IDC_BOARD, reread);
    OnChanged(IDC_ENGINE, reread);
    OnClicked(IDC_RUN, [this] { OnRun(); });
    OnClicked(IDC_STOP, [this] { OnStop(); });
    // Step can throw through WriteLevel, so the timer reaches it by way of RunGuarded.
    connect(m_timer, &QTimer::timeout, this, [this] { RunGuarded([this] { Step(); }); });
}

CSweepDlg::~CSweepDlg() = default;

bool CSweepDlg::IsRunning() const
{
    // The timer itself is the running state; there is no separate flag to keep in step with it.
    return m_timer->isActive();
}

void CSweepDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_DIRECTION, DirectionIndex);
    DDX_Check(dx, IDC_REPEAT, Repeat);
    DDX_Text(dx, IDC_MINIMUM, MinLevel);
    DDV_MinMaxInt(dx, MinLevel, -100, 100);
    DDX_Text(dx, IDC_MAXIMUM, MaxLevel);
    DDV_MinMaxInt(dx, MaxLevel, -100, 100);
    DDX_Text(dx, IDC_STEP, StepSize);
    DDV_MinMaxInt(dx, StepSize, 1, 100);
    DDX_Text(dx, IDC_PERIOD, StepPeriod);
    DDV_MinMaxInt(dx, StepPeriod, 10, 10000);
}

bool CSweepDlg::OnInitDialog()
{
    const CConfig& config = CConfig::Instance();
    MinLevel = config.SweepMinLevel_percent;
    MaxLevel = config.SweepMaxLevel_percent;
    StepSize = config.SweepStep_percent;
    StepPeriod = config.SweepDelay_ms;
    DirectionIndex = config.SweepDirection;
    Repeat = config.SweepContinuous ? 1 : 0;
    CHtmlHelpDialog::OnInitDialog();

    auto* boards = Control<QComboBox>(IDC_BOARD);
    for (int b = 1; b <= config.BoardCount; ++b)
        boards->addItem(QString::number(b));
    // An index beyond the configured boards falls back to the first one. With no boards at all the
    // combo box stays at -1, which ReadSourceLevel treats as nothing to sweep.
    if (BoardIndex < 0 || BoardIndex >= boards->count())
        BoardIndex = 0;
    boards->setCurrentIndex(BoardIndex);
    auto* engines = Control<QComboBox>(IDC_ENGINE);
    engines->addItems({"J", "K"});
    if (EngineIndex != 0 && EngineIndex != 1)
        EngineIndex = 0;
    engines->setCurrentIndex(EngineIndex);
    for (int spin : {IDC_MINIMUM_SPIN, IDC_MAXIMUM_SPIN, IDC_STEP_SPIN})
        Control<platform::SpinButton>(spin)->SetRange(-100, 100);
    Control<platform::SpinButton>(IDC_PERIOD_SPIN)->SetRange(10, 10000);
    auto* direction = Control<QComboBox>(IDC_DIRECTION);
    for (std::uint32_t id : {sid::SweepUp, sid::SweepDown, sid::SweepUpAndDown, sid::SweepDownAndUp})
        direction->addItem(QString::fromStdString(LoadResString(id)));
    // A combo box takes an index only once it has the items, so the direction is selected after
    // they are added.
    direction->setCurrentIndex(DirectionIndex);

    ReadSourceLevel();
    ShowLevel();
    UpdateControls();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

void CSweepDlg::ReadSourceLevel()
{
    BoardIndex = Control<QComboBox>(IDC_BOARD)->currentIndex();
    EngineIndex = Control<QComboBox>(IDC_ENGINE)->currentIndex();
    // Start from "cannot be swept": any early return below leaves m_volts at 0, which keeps Run
    // disabled and makes ShowLevel print the disabled text.
    CurrentLevel = 0;
    m_volts = 0.0;
    m_sourceId = -1;
    const CConfig& config = CConfig::Instance();
    const CBoardSystem* system = System();
    if (BoardIndex < 0 || BoardIndex >= config.BoardCount || BoardIndex >= CConfig::kMaxBoards ||
        (EngineIndex != 0 && EngineIndex != 1) || !system || !system->GetMasterBoard())
        return;
    // In the test below, 1 - EngineIndex is the operation that uses only the other engine: 0 when
    // K (1) is selected, 1 when J (0) is.
    const CBoardConfig& record = config.Boards[BoardIndex];
    // Operation 0 uses only engine J, 1 only K, the others both.
    if (record.TrigOperationListItem == 1 - EngineIndex)
        return;
    const CTriggerEngineConfig& engine = record.TriggerEngine[EngineIndex];
    CurrentLevel = static_cast<std::int32_t>(engine.LevelPercent);
    const auto& sources = CGlobal::Instance().TriggerSourceTable;
    if (engine.SourceListItem < 0 || static_cast<std::size_t>(engine.SourceListItem) >= sources.size())
        return;
    m_sourceId = sources[static_cast<std::size_t>(engine.SourceListItem)].m_id;
    if (m_sourceId == kSourceExternal) {
        // The sweep spans both signs, so 100 % stands for half the range. A range without a value
        // gives 0 and cannot be swept.
        m_volts = GetExternalTriggerRangeVolts(record.ExtTrigRange).value_or(0.0) * 0.5;
        return;
    }
    // Ids 2 and 3 are the external and disabled sources and sit between the channels: ids 0 and 1
    // are channels 0 and 1, ids 4 to 17 are channels 2 to 15. Any other id gives -1.
    const int channel =
        m_sourceId < 2 ? m_sourceId : (m_sourceId >= 4 && m_sourceId <= 17 ? m_sourceId - 2 : -1);
    // A channel the board lacks would index another board's channel.
    if (channel < 0 || channel >= config.ChannelsPerBoard)
        return;
    // Traces are numbered across the boards: with 4 channels per board, channel 2 of board index 1
    // is trace 6.
    const CChannelConfig* trace = config.GetTrace(BoardIndex * config.ChannelsPerBoard + channel);
    if (!trace || trace->ProbeAttenuation == 0.0)
        return;
    try {
        // Half the peak-to-peak range, referred to the probe's tip: 2 V peak to peak with an
        // attenuation of 0.1 gives 2 / 0.1 * 0.5 = 10 V. The zero test above protects the
        // division.
        m_volts = kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(trace->InputRangeId)) /
                  trace->ProbeAttenuation * 0.5;
    } catch (const std::exception&) {
        // A range id that cannot be converted counts as a source that cannot be swept.
        m_volts = 0.0;
    }
}

void CSweepDlg::ShowLevel()
{
    std::string text;
    if (m_volts > 0.0) {
        // The voltage shown is that of the whole code the level falls on, not of the exact
        // percentage. Levels -100 to 100 map to codes 1 to 255; 50 % gives 191.5, cut to 191, so a
        // half range of 1 V shows 63 / 127, about 0.496 V.
        const int code = static_cast<int>(CurrentLevel * 127.0 / 100.0 + 128.0);
        text =
            platform::Format("%d%% (%s)", CurrentLevel, FormatSiValue((code - 128) * m_volts / 127.0, "V"));
    } else {
        text = LoadResString(sid::TriggerSourceDisabled);
    }
    SetItemText(IDC_LEVEL, text);
}

void CSweepDlg::UpdateControls()
{
    const bool running = IsRunning();
    // Everything but Stop is locked during a sweep, because Step reads the board, engine, limits
    // and direction afresh at each tick.
    for (int id : {IDC_BOARD, IDC_ENGINE, IDC_MINIMUM, IDC_MINIMUM_SPIN, IDC_MAXIMUM, IDC_MAXIMUM_SPIN,
                   IDC_STEP, IDC_STEP_SPIN, IDC_PERIOD, IDC_PERIOD_SPIN, IDC_DIRECTION, IDC_REPEAT,
                   platform::IDOK, platform::IDCANCEL})
        EnableItem(id, !running);
    EnableItem(IDC_RUN, !running && m_volts > 0.0);
    EnableItem(IDC_STOP, running);
}

bool CSweepDlg::Validate()
{
    // Moves the edits into the members and checks each range; the comparison below relies on those
    // new values. Equal limits are accepted.
    if (!UpdateData(true))
        return false;
    if (MaxLevel >= MinLevel)
        return true;
    // Normally the minimum is to be corrected: with minimum 20 and maximum 10 the message asks for
    // -100 to 10. With the maximum at -100 that would leave a single value, so the maximum is
    // asked for instead, here from 20 to 100.
    const bool maximumAtFloor = MaxLevel < -99;
    platform::AfxMessageBox(maximumAtFloor ? FormatResString(sid::EnterIntegerBetween, MinLevel, 100)
                                           : FormatResString(sid::EnterIntegerBetween, -100, MaxLevel),
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (QWidget* edit = Item(maximumAtFloor ? IDC_MAXIMUM : IDC_MINIMUM))
        edit->setFocus();
    return false;
}

void CSweepDlg::Highlight(bool on)
{
    if (m_host && m_sourceId != kSourceExternal && m_sourceId != kSourceDisabled)
        m_host->ToolHighlightTriggerLevel(BoardIndex * 2 + EngineIndex, on);
}

void CSweepDlg::OnRun()
{
    if (!Validate())
        return;
    // Only a single sweep sets its starting direction here. A repeated two-way sweep goes on in
    // the direction m_rising last had, and the repeated one-way sweeps ignore m_rising.
    if (!Repeat) {
        switch (DirectionIndex) {
        case kUp:
            // False when the level is already at the maximum or above; the first Step then starts
            // over from the minimum instead of stopping at once.
            m_rising = CurrentLevel < MaxLevel;
            break;
        case kDown:
            // The mirror case: true at or below the minimum, which makes the first Step jump to
            // the maximum.
            m_rising = MinLevel >= CurrentLevel;
            break;
        case kUpAndDown:
            m_rising = true;
            break;
        case kDownAndUp:
            m_rising = false;
            break;
        default:
            break;
        }
    }
    if (StepPeriod <= 0)
        return;
    m_timer->start(StepPeriod);
    Highlight(true);
    UpdateControls();
    // Run has just been disabled, so the focus moves to the one button that is still of use.
    if (QWidget* stop = Item(IDC_STOP))
        stop->setFocus();
}

void CSweepDlg::OnStop()
{
    if (!IsRunning())
        return;
    m_timer->stop();
    Highlight(false);
    UpdateControls();
    if (QWidget* run = Item(IDC_RUN))
        run->setFocus();
}

void CSweepDlg::Step()
{
    // A reference, so each assignment below changes CurrentLevel itself.
    int& level = CurrentLevel;
    const int s = StepSize;
    switch (DirectionIndex) {
    case kUp:
        // With limits 0 and 10 and a step of 4, a sweep from 0 visits 4, 8 and 10. The limit is
        // held for a full period: only the next tick stops the sweep, or returns to 0 when
        // repeating.
        if (Repeat || m_rising) {
            if (level < MaxLevel)
                level = std::min(level + s, MaxLevel);
            else if (Repeat)
                level = MinLevel;
            else
                OnStop();
        } else {
            // Reached only in a single sweep that OnRun found already at the top.
            level = MinLevel;
            m_rising = true;
        }
        break;
    case kDown:
        if (Repeat || !m_rising) {
            if (MinLevel < level)
                level = std::max(level - s, MinLevel);
            else if (Repeat)
                level = MaxLevel;
            else
                OnStop();
        } else {
            level = MaxLevel;
            m_rising = false;
        }
        break;
    case kUpAndDown:
        // The turn comes in the same tick that reaches the maximum, and the stop in the one that
        // reaches the minimum: limits 0 and 10 with a step of 4 give 4, 8, 10, 6, 2, 0. A level
        // that starts outside the limits is brought to one of them by the clamping.
        if (m_rising) {
            level = std::min(level + s, MaxLevel);
            if (level >= MaxLevel)
                m_rising = false;
        } else {
            level = std::max(level - s, MinLevel);
            if (level <= MinLevel) {
                if (Repeat)
                    m_rising = true;
                else
                    OnStop();
            }
        }
        break;
    case kDownAndUp:
        // Here the upward leg is the second one, so a single sweep ends at the maximum.
        if (m_rising) {
            level = std::min(level + s, MaxLevel);
            if (level >= MaxLevel) {
                if (Repeat)
                    m_rising = false;
                else
                    OnStop();
            }
        } else {
            level = std::max(level - s, MinLevel);
            if (level <= MinLevel)
                m_rising = true;
        }
        break;
    default:
        break;
    }
    // Also runs on the tick that stopped the sweep, since a two-way sweep reaches its final level
    // in that very tick and it still has to be shown and written.
    ShowLevel();
    WriteLevel();
}

void CSweepDlg::WriteLevel()
{
    // Checked before the indices are used on the configuration's fixed arrays.
    if (BoardIndex < 0 || BoardIndex >= CConfig::kMaxBoards || EngineIndex < 0 || EngineIndex > 1)
        throw std::invalid_argument("board index");
    CConfig::Instance().Boards[BoardIndex].TriggerEngine[EngineIndex].LevelPercent = CurrentLevel;
    // Without a board system the level is only stored. A board index that is configured but not
    // open is refused before GetBoard.
    if (CBoardSystem* system = System()) {
        if (BoardIndex >= system->GetBoardCount())
            throw std::invalid_argument("board index");
        RearmBoard(system->GetBoard(BoardIndex), kRearmTrigger);
    }
    if (m_host) {
        m_host->ToolUpdateTriggerMarkers(BoardIndex);
        m_host->ToolRefreshDisplay();
    }
}

void CSweepDlg::OnOK()
{
    // The sweep stops before Validate, whose message box could otherwise stay open while the timer
    // went on stepping.
    if (IsRunning()) {
        m_timer->stop();
        Highlight(false);
    }
    if (!Validate())
        return;
    // Reached only with valid values. The board and engine choices are not stored here.
    CConfig& config = CConfig::Instance();
    config.SweepMinLevel_percent = MinLevel;
    config.SweepMaxLevel_percent = MaxLevel;
    config.SweepStep_percent = StepSize;
    config.SweepDelay_ms = StepPeriod;
    config.SweepDirection = DirectionIndex;
    config.SweepContinuous = Repeat != 0;
    EndDialog(platform::IDOK);
}

void CSweepDlg::OnCancel()
{
    // Cancelling drops the edited sweep settings, but the levels that Step has already written
    // stay in the configuration.
    if (IsRunning()) {
        m_timer->stop();
        Highlight(false);
    }
    EndDialog(platform::IDCANCEL);
}
