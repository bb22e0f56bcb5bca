/*
 * Builds the panel's controls, registers them in the shared control site and turns user input into
 * settings and host calls. A pick in the trigger or time-base combo is looked up by row in a
 * CGlobal table and stored in CConfig; a trigger change also goes to the boards, and the host is
 * then told to update. The Fill methods use the same tables, so row numbers must agree between
 * filling and picking. The vertical sections are CChannelPanel objects set up from the constant
 * Kind tables and this object's selection members.
 */
#include "mainwnd/FrontPanel.h"

#include "board/Board.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/ImageButtonWithStyle.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/IFrontPanelHost.h"
#include "platform/ColorRef.h"
#include "platform/ui/ControlSite.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kClock = kRearmClock;
constexpr int kChannel = kRearmChannel;
constexpr int kTrigger = kRearmTrigger;

// The controls whose tip follows the view (spectrum or other) and, for the input panel, the
// selected channel ("%d").
struct DynamicTip
{
    int control;
    std::uint32_t spectrumText;
    std::uint32_t text;
    bool perChannel;
};
// An entry here does two jobs: ToolTipText looks its strings up by control id, and the constructor
// installs the event filter on its control. A control left out therefore gets no tip that follows
// the view. The perChannel flag must be true for a string with a %d in it, because only then is a
// channel number supplied.
constexpr DynamicTip kTips[] = {
    {CFrontPanel::IDC_INPUT_SETTINGS, sid::ConfigureChannel, sid::ConfigureChannel, true},
    {CFrontPanel::IDC_INPUT_MINUS, sid::DecreaseChannelDb, sid::DecreaseChannelVolts, true},
    {CFrontPanel::IDC_INPUT_PLUS, sid::IncreaseChannelDb, sid::IncreaseChannelVolts, true},
    {CFrontPanel::IDC_INPUT_SCALE, sid::SelectChannelDb, sid::SelectChannelVolts, true},
    {CFrontPanel::IDC_MATH_MINUS, sid::DecreaseMathDb, sid::DecreaseMathVolts, false},
    {CFrontPanel::IDC_MATH_PLUS, sid::IncreaseMathDb, sid::IncreaseMathVolts, false},
    {CFrontPanel::IDC_MATH_SCALE, sid::SelectMathDb, sid::SelectMathVolts, false},
    {CFrontPanel::IDC_REFERENCE_MINUS, sid::DecreaseReferenceDb, sid::DecreaseReferenceVolts, false},
    {CFrontPanel::IDC_REFERENCE_PLUS, sid::IncreaseReferenceDb, sid::IncreaseReferenceVolts, false},
    {CFrontPanel::IDC_TIMEBASE_MINUS, sid::DecreaseFrequencyPerDivision, sid::DecreaseTimePerDivision, false},
    {CFrontPanel::IDC_TIMEBASE_PLUS, sid::IncreaseFrequencyPerDivision, sid::IncreaseTimePerDivision, false},
    {CFrontPanel::IDC_TIMEBASE, sid::SelectFrequencyPerDivision, sid::SelectTimePerDivision, false},
};

using P = CFrontPanel;

// The three Kind tables let one panel class serve input, math and reference channels. They share a
// single trace numbering, which firstTrace offsets: inputs start at 0, the others at their own
// CConfig constants. The count entry names a CConfig member instead of holding a number, so no
// channel count is fixed here. Only this kind is marked as a board channel.
constexpr CChannelPanel::Kind kInputPanel{
    .tab = P::IDC_INPUT_TAB,
    .label = P::IDC_INPUT_LABEL,
    .disable = P::IDC_INPUT_DISABLE,
    .scale = P::IDC_INPUT_SCALE,
    .plus = P::IDC_INPUT_PLUS,
    .minus = P::IDC_INPUT_MINUS,
    .settings = P::IDC_INPUT_SETTINGS,
    .firstTrace = 0,
    .maxChannels = CConfig::kInputTraceCount,
    .count = &CConfig::ChannelCount,
    .firstLetter = nullptr,
    .unnamedLabel = sid::InputChannelLabel,
    .namedLabel = sid::ChannelLabel,
    .boardChannel = true,
    .mathChannel = false,
    .needsData = false,
    .noRangeText = nullptr,
};

constexpr CChannelPanel::Kind kMathPanel{
    .tab = P::IDC_MATH_TAB,
    .label = P::IDC_MATH_LABEL,
    .disable = P::IDC_MATH_DISABLE,
    .scale = P::IDC_MATH_SCALE,
    .plus = P::IDC_MATH_PLUS,
    .minus = P::IDC_MATH_MINUS,
    .settings = P::IDC_MATH_SETTINGS,
    .firstTrace = CConfig::kFirstMathTrace,
    .maxChannels = CConfig::kMaxMathChannels,
    .count = &CConfig::MathChannelCount,
    .firstLetter = &CConfig::FirstChannelLetter,
    .unnamedLabel = 0,
    .namedLabel = sid::MathLabel,
    .boardChannel = false,
    .mathChannel = true,
    .needsData = false,
    .noRangeText = "OnSelchangeComboScaleChMath could not find appropriate range.",
};

constexpr CChannelPanel::Kind kReferencePanel{
    .tab = P::IDC_REFERENCE_TAB,
    .label = P::IDC_REFERENCE_LABEL,
    .disable = P::IDC_REFERENCE_DISABLE,
    .scale = P::IDC_REFERENCE_SCALE,
    .plus = P::IDC_REFERENCE_PLUS,
    .minus = P::IDC_REFERENCE_MINUS,
    .settings = P::IDC_REFERENCE_SETTINGS,
    .firstTrace = CConfig::kFirstReferenceTrace,
    .maxChannels = CConfig::kMaxReferenceChannels,
    .count = &CConfig::ReferenceChannelCount,
    .firstLetter = &CConfig::FirstReferenceLetter,
    .unnamedLabel = sid::ReferenceLabel,
    .namedLabel = sid::ReferenceShortLabel,
    .boardChannel = false,
    .mathChannel = false,
    .needsData = true,
    .noRangeText = "OnSelchangeComboScaleReference could not find appropriate range.",
};

CConfig& Settings()
{
    return CConfig::Instance();
}

// Looks up a table row by combo index and returns null when there is none. QComboBox reports -1
// for no selection, so callers can pass currentIndex straight in and test the result. The pointer
// refers into the table itself and is good only as long as the table keeps its rows.
template <class T> const CIdValue<T>* Row(const CArrayIdValue<T>& table, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

int Clamp(int value, int hi)
{
    // std::clamp needs its upper bound not to be below the lower one, so a negative hi is raised
    // to 0 first. With hi 2, the value 5 gives 2 and -1 gives 0; with hi -1 the result is 0.
    return std::clamp(value, 0, std::max(hi, 0));
}

} // namespace

// Creates a control as a child of this widget, so Qt deletes it, and registers it at once because
// later code finds controls by id and not by pointer.
template <class W> W* CFrontPanel::Make(int id)
{
    W* control = new W(this);
    m_site.Register(id, control);
    return control;
}

QComboBox* CFrontPanel::Combo(int id) const
{
    return m_site.Control<QComboBox>(id);
}

CFrontPanel::CFrontPanel(platform::ControlSite& site, IFrontPanelHost& host, QWidget* parent)
    : QWidget(parent), m_site(site), m_host(host)
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);

    auto button = [this](int id) { return Make<QPushButton>(id); };
    // The image button takes its id in the constructor, which Make does not pass on, so it is
    // registered by hand here.
    auto imageButton = [this](int id) {
        auto* b = new CImageButtonWithStyle(id, this);
        m_site.Register(id, b);
        return b;
    };

    auto* acquire = Make<QGroupBox>(IDC_ACQUIRE_GROUP);
    auto* acquireRow = new QHBoxLayout(acquire);
    acquireRow->addWidget(imageButton(IDC_RUN));
    acquireRow->addWidget(imageButton(IDC_STOP));
    acquireRow->addWidget(button(IDC_ACQUIRE_SETTINGS));
    top->addWidget(acquire);

    auto* trigger = Make<QGroupBox>(IDC_TRIGGER_GROUP);
    auto* triggerRow = new QHBoxLayout(trigger);
    triggerRow->addWidget(Make<QComboBox>(IDC_TRIGGER_MODE), 1);
    triggerRow->addWidget(button(IDC_FORCE));
    triggerRow->addWidget(button(IDC_TRIGGER_SETTINGS));
    top->addWidget(trigger);

    auto* horizontal = Make<QGroupBox>(IDC_HORIZONTAL_GROUP);
    auto* horizontalRow = new QHBoxLayout(horizontal);
    horizontalRow->addWidget(Make<QComboBox>(IDC_TIMEBASE), 1);
    horizontalRow->addWidget(imageButton(IDC_TIMEBASE_PLUS));
    horizontalRow->addWidget(imageButton(IDC_TIMEBASE_MINUS));
    horizontalRow->addWidget(button(IDC_HORIZONTAL_SETTINGS));
    top->addWidget(horizontal);

    auto* vertical = Make<QGroupBox>(IDC_VERTICAL_GROUP);
    auto* verticalColumn = new QVBoxLayout(vertical);
    // The channel panels know only channel numbers. This callback turns one into its board and
    // rearms that board's channel settings, so the panels need no knowledge of how channels are
    // spread over boards.
    const auto rearm = [this](int channel) { Rearm(BoardOfChannel(channel), kChannel); };
    // Each panel is given its own selection and scale-mode member of this object. ToolTipText
    // reads m_nSelectedInput from here, so the input panel must go on using this member. The
    // panels have to exist before the event filters are installed below, since kTips names
    // controls that belong to them.
    m_input = std::make_unique<CChannelPanel>(kInputPanel, m_site, m_host, m_nSelectedInput,
                                              m_nInputScaleMode, rearm, this, verticalColumn);
    m_math = std::make_unique<CChannelPanel>(kMathPanel, m_site, m_host, m_nSelectedMath, m_nMathScaleMode,
                                             rearm, this, verticalColumn);
    m_reference = std::make_unique<CChannelPanel>(kReferencePanel, m_site, m_host, m_nSelectedReference,
                                                  m_nReferenceScaleMode, rearm, this, verticalColumn);
    verticalColumn->addWidget(button(IDC_SIMULATOR));
    top->addWidget(vertical);
    top->addStretch(1);

    for (int id : {IDC_TIMEBASE_PLUS, IDC_TIMEBASE_MINUS})
        m_site.Control<QPushButton>(id)->setMaximumWidth(28);
    for (int id : {IDC_ACQUIRE_SETTINGS, IDC_TRIGGER_SETTINGS, IDC_HORIZONTAL_SETTINGS})
        m_site.Control<QPushButton>(id)->setMaximumWidth(32);

    // The id is captured by value because the loop variable is gone by the time a button is
    // clicked. These buttons do nothing here themselves; the host gets the id as a command.
    for (int id : {IDC_RUN, IDC_STOP, IDC_ACQUIRE_SETTINGS, IDC_TRIGGER_SETTINGS, IDC_HORIZONTAL_SETTINGS,
                   IDC_SIMULATOR})
        m_site.OnClicked(id, [this, id] { m_host.PanelCommand(id); });
    m_site.OnClicked(IDC_FORCE, [this] { OnForceTrigger(); });
    m_site.OnClicked(IDC_TIMEBASE_PLUS, [this] { StepCombo(IDC_TIMEBASE, 1); });
    m_site.OnClicked(IDC_TIMEBASE_MINUS, [this] { StepCombo(IDC_TIMEBASE, -1); });
    m_site.OnChanged(IDC_TRIGGER_MODE, [this] { OnSelchangeTrigger(); });
    m_site.OnChanged(IDC_TIMEBASE, [this] { OnSelchangeTimebase(); });
    // A control id that is not found in the site is skipped, so an entry in kTips may be absent
    // without harm to the rest.
    for (const DynamicTip& tip : kTips)
        if (QWidget* w = m_site.Item(tip.control))
            w->installEventFilter(this);
}

CFrontPanel::~CFrontPanel() = default;

// Qt sends the ToolTip event just before it shows a tip, so the text is set at that moment and
// needs no refresh when the view or channel changes. The event is then passed on to the base
// class, which does not consume it, and Qt goes on to show the new text.
bool CFrontPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        if (auto* w = qobject_cast<QWidget*>(watched))
            if (const int id = m_site.IdOf(w))
                w->setToolTip(QString::fromStdString(ToolTipText(id)));
    return QWidget::eventFilter(watched, event);
}

// --- refresh ---

void CFrontPanel::UpdateRunControls(bool running)
{
    const CConfig& config = Settings();
    m_site.EnableItem(IDC_RUN, !running);
    m_site.EnableItem(IDC_STOP, running);
    // Force needs both a running acquisition and a trigger mode other than id 0, so this method
    // has to be called again after a change of mode as well as after a start or stop.
    m_site.EnableItem(IDC_FORCE, running && config.TrigModeId != 0);
}

void CFrontPanel::UpdateTabColors()
{
    const CConfig& config = Settings();
    const platform::COLORREF backgrounds[] = {config.ScopeBackgroundColor, config.SpectrumBackgroundColor,
                                              config.MeterBackgroundColor};
    // ViewMode is the index into the array: 0 scope, 1 spectrum, 2 meter. Clamping keeps a bad
    // stored value inside it, so 7 reads the meter colour and -1 the scope colour.
    const platform::COLORREF background = backgrounds[Clamp(config.ViewMode, 2)];
    for (CChannelPanel* panel : {m_input.get(), m_math.get(), m_reference.get()})
        panel->UpdateTabColors(background);
}

void CFrontPanel::FillTimebaseCombo()
{
    const CConfig& config = Settings();
    const CGlobal& global = CGlobal::Instance();
    // Each view has its own table and its own stored row, so switching between views brings back
    // the scale last used in each. m_nTimebaseMode records which table the combo now holds.
    if (config.ViewMode == 1) {
        m_nTimebaseMode = 1;
        FillComboSiValues(Combo(IDC_TIMEBASE), global.HzDivTable, config.FreqScaleListItem, "Hz", 1.0);
    } else {
        m_nTimebaseMode = 0;
        FillComboSiValues(Combo(IDC_TIMEBASE), global.TimeDivTable, config.HorzScaleListItem, "s", 1.0);
    }
}

void CFrontPanel::FillTriggerCombo()
{
    // The combo rows follow TriggerModeTable, since OnSelchangeTrigger uses the selected index
    // directly as a table row.
    FillComboTexts(Combo(IDC_TRIGGER_MODE), CGlobal::Instance().TriggerModeTable,
                   Settings().TrigModeListItem);
}

void CFrontPanel::OrderPanelControls()
{
    for (CChannelPanel* panel : {m_input.get(), m_math.get(), m_reference.get()})
        panel->OrderControls();
}

std::string CFrontPanel::ToolTipText(int controlId) const
{
    const auto tip = std::find_if(std::begin(kTips), std::end(kTips),
                                  [controlId](const DynamicTip& t) { return t.control == controlId; });
    if (tip == std::end(kTips))
        return {};
    const std::uint32_t id = Settings().ViewMode == 1 ? tip->spectrumText : tip->text;
    // The selected input counts from 0 but is shown from 1, so selection 0 puts 1 into the text.
    std::string text = tip->perChannel ? FormatResString(id, m_nSelectedInput + 1) : LoadResString(id);
    // The tooltip's text buffer holds 80 characters.
    if (text.size() > 80)
        text.resize(80);
    return text;
}

// --- handlers ---

void CFrontPanel::Rearm(CBoard* board, int which)
{
    RearmBoard(board, which);
}

// Channels are numbered through all boards in order. With 2 channels per board, channels 0 and 1
// belong to board 0 and channel 5 to board 2; if only two boards exist, channel 5 gives null. A
// channels-per-board value of zero or less also gives null, which avoids a division by zero.
CBoard* CFrontPanel::BoardOfChannel(int channel)
{
    const int perBoard = Settings().ChannelsPerBoard;
    if (perBoard <= 0)
        return nullptr;
    const std::vector<CBoard*> boards = m_host.PanelBoards();
    const auto b = static_cast<std::size_t>(channel / perBoard);
    return b < boards.size() ? boards[b] : nullptr;
}

void CFrontPanel::OnSelchangeTrigger()
{
    CConfig& config = Settings();
    const int s = Combo(IDC_TRIGGER_MODE)->currentIndex();
    config.TrigModeListItem = s;
    const CIdValue<std::string>* row = Row(CGlobal::Instance().TriggerModeTable, s);
    if (!row)
        return;
    config.TrigModeId = row->m_id;
    // The mode goes to each board's own settings record when it has one, otherwise to the CConfig
    // entry for its index, which is range-checked because Boards is a fixed array. The record must
    // be written before Rearm, which derives the board's settings again.
    for (CBoard* board : m_host.PanelBoards()) {
        if (!board)
            continue;
        if (CBoardConfig* record = board->GetSettings().m_boardRecord)
            record->TrigModeId = row->m_id;
        else if (board->GetBoardIndex() >= 0 && board->GetBoardIndex() < CConfig::kMaxBoards)
            config.Boards[board->GetBoardIndex()].TrigModeId = row->m_id;
        Rearm(board, kTrigger);
    }
    // The host is told last, when CConfig and the boards agree on the new mode.
    m_host.UpdateControls();
}

void CFrontPanel::OnForceTrigger()
{
    if (!m_host.PanelForceTrigger())
        platform::AfxMessageBox(LoadResString(sid::ForceTriggerFailed), platform::MB_OK);
}

// Applies the picked scale to the current view only. The row is checked before anything is stored,
// so an empty or out-of-range selection leaves the settings alone and causes no redraw. The view
// must be the one FillTimebaseCombo last filled the combo for, or the index would point into the
// wrong table.
void CFrontPanel::OnSelchangeTimebase()
{
    CConfig& config = Settings();
    const CGlobal& global = CGlobal::Instance();
    const int s = Combo(IDC_TIMEBASE)->currentIndex();
    if (s < 0)
        return;
    if (config.ViewMode == 1) {
        const CIdValue<double>* row = Row(global.HzDivTable, s);
        if (!row)
            return;
        config.FreqScaleListItem = s;
        config.HertzPerDivision = row->m_value;
    } else {
        const CIdValue<double>* row = Row(global.TimeDivTable, s);
        if (!row)
            return;
        config.HorzScaleListItem = s;
        config.SecondsPerDivision = row->m_value;
        // Only the time scale asks for a new sample rate, and it does so after SecondsPerDivision
        // is stored. The spectrum scale changes just the span shown. In both cases the span is
        // updated before the redraw.
        m_host.UpdateSampleRate();
    }
    m_host.PanelUpdateHorizontalSpan();
    m_host.PanelRefresh();
}
