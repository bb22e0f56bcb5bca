/*
 * Edits one math channel at a time. LoadSettings copies the channel's settings block into the
 * members and from there into the controls; edits stay in the controls until Apply pulls them back
 * through DoDataExchange and writes the block. The colour is the exception, as it is held in a
 * member only. CurrentChannel is the channel to load and m_shownChannel the one loaded last, which
 * is what IsModified compares against. Control changes end in UpdateControls, which greys items
 * and sets the Apply button, and a switch of channel first offers to apply pending edits.
 */
#include "analysis/ui/MathDlg.h"

#include "analysis/ui/IMathDlgHost.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/MathChannelConfig.h"
#include "core/ResString.h"
#include "core/ui/ColorButton.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/ToolSelection.h"
#include "core/ui/WindowPosition.h"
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
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// An id from the function table's rows, not a position in the function list; compare it with
// SelectedFunctionId, not with FunctionPosition.
constexpr int kHistogramId = 4;
constexpr int kBinsLabel = 2; // static ids of the histogram's edit labels
constexpr int kLowLabel = 3;
constexpr int kMidLabel = 4;
constexpr int kHighLabel = 5;

// Turns a list position into its table row. The sign is tested before the cast, because -1 (no
// selection) would become a huge unsigned index. A table of 4 rows accepts 0 to 3; other positions
// throw.
template <class T> const CIdValue<T>& RowAt(const CArrayIdValue<T>& table, int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= table.size())
        throw std::invalid_argument("table position");
    return table[static_cast<std::size_t>(position)];
}

// At least 1, so the selector has an entry and channel 0 can be selected even when the configured
// count is 0; at most the size of the settings array.
int MathChannelsShown()
{
    return std::clamp(CConfig::Instance().MathChannelCount, 1, CConfig::kMaxMathChannels);
}

// Letters follow on from the configured first one: with 'A' as the first letter, index 2 gives
// 'C'.
char MathLetter(int a)
{
    return static_cast<char>(CConfig::Instance().FirstChannelLetter + a);
}

} // namespace

// Builds the controls first and connects the handlers last. No settings are read here;
// OnInitDialog fills the controls.
CMathDlg::CMathDlg(IMathDlgHost* host, QWidget* parent) : CHtmlHelpDialog(IDD, parent), m_host(host)
{
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Configu&re"
    head->addWidget(Add<QComboBox>(IDC_CHANNEL), 1);
    // The check box stays outside the groups it greys.
    head->addWidget(Add<QCheckBox>(IDC_DISABLE));
    top->addLayout(head);

    auto* display = Add<QGroupBox>(IDC_DISPLAY_GROUP);
    auto* displayGrid = new QGridLayout(display);
    displayGrid->addWidget(Add<QLabel>(IDC_COLOR_LABEL), 0, 0);
    displayGrid->addWidget(Add<CColorButton>(IDC_COLOR, IDC_COLOR), 0, 1);
    displayGrid->addWidget(Add<QLabel>(IDC_STYLE_LABEL), 1, 0);
    displayGrid->addWidget(Add<QComboBox>(IDC_STYLE), 1, 1);
    top->addWidget(display);

    auto* options = Add<QGroupBox>(IDC_OPTIONS_GROUP);
    auto* optionsGrid = new QGridLayout(options);
    optionsGrid->addWidget(Add<QLabel>(IDC_FUNCTION_LABEL), 0, 0);
    optionsGrid->addWidget(Add<QComboBox>(IDC_FUNCTION), 0, 1);
    optionsGrid->addWidget(Add<QLabel>(IDC_X_LABEL), 1, 0);
    optionsGrid->addWidget(Add<QComboBox>(IDC_X), 1, 1);
    optionsGrid->addWidget(Add<QLabel>(IDC_Y_LABEL), 2, 0);
    optionsGrid->addWidget(Add<QComboBox>(IDC_Y), 2, 1);
    top->addWidget(options);

    auto* histogram = Add<QGroupBox>(IDC_HISTOGRAM_GROUP);
    auto* histogramGrid = new QGridLayout(histogram);
    histogramGrid->addWidget(Add<QLabel>(IDC_EVENT_LABEL), 0, 0);
    histogramGrid->addWidget(Add<QComboBox>(IDC_EVENT), 0, 1, 1, 2);
    // Adds one row of label, edit and spin button. The spin button is tied to its edit as its
    // buddy, so the edit has to exist first.
    const auto field = [this, histogramGrid](int row, int edit, int spin) {
        histogramGrid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        auto* box = Add<QLineEdit>(edit);
        histogramGrid->addWidget(box, row, 1);
        auto* updown = Add<platform::SpinButton>(spin);
        updown->SetBuddy(box);
        histogramGrid->addWidget(updown, row, 2);
    };
    // The labels share IDC_STATIC and are told apart by the order in which they are added. The
    // "Configu&re" label is number 1, so these four calls give 2 to 5, matching kBinsLabel to
    // kHighLabel. Adding another static label before them, or reordering them, makes
    // UpdateControls grey the wrong labels.
    field(1, IDC_BINS, IDC_BINS_SPIN);
    field(2, IDC_LOW, IDC_LOW_SPIN);
    field(3, IDC_MID, IDC_MID_SPIN);
    field(4, IDC_HIGH, IDC_HIGH_SPIN);
    top->addWidget(histogram);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    const auto update = [this] { UpdateControls(); };
    for (int id : {IDC_STYLE, IDC_FUNCTION, IDC_X, IDC_Y, IDC_EVENT})
        OnChanged(id, update);
    OnClicked(IDC_DISABLE, update);
    // The edits are ignored until the dialog is visible, since IsModified reports false for a
    // hidden dialog anyway.
    for (int id : {IDC_BINS, IDC_LOW, IDC_MID, IDC_HIGH})
        OnChanged(id, [this] {
            if (isVisible())
                UpdateControls();
        });
    OnChanged(IDC_CHANNEL, [this] { OnSelchangeChannel(); });
    OnClicked(IDC_COLOR, [this] { OnColor(); });
    OnClicked(IDC_APPLY, [this] { Apply(CurrentChannel); });
}

CMathDlg::~CMathDlg() = default;

// The settings block of math channel a, by reference, so writes through it change the live
// configuration. An index outside the array throws.
CMathChannelConfig& CMathDlg::Block(int a)
{
    if (a < 0 || a >= CConfig::kMaxMathChannels)
        throw std::invalid_argument("math channel index");
    return CConfig::Instance().MathChannels[a];
}

QComboBox* CMathDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

// The id of the selected function row, or -1 without a selection. UpdateControls treats -1 as a
// function with neither operand Y nor histogram settings.
int CMathDlg::SelectedFunctionId() const
{
    const CIdValue<std::string>* row = GetComboSelRow<std::string>(Combo(IDC_FUNCTION));
    return row ? row->m_id : -1;
}

// An empty or non-numeric edit gives -1. No valid bin count or level is negative, so such text
// counts as a modification and enables Apply, where the exchange then judges the text.
int CMathDlg::EditInteger(int id) const
{
    bool ok = false;
    const int value = QString::fromStdString(ItemText(id)).trimmed().toInt(&ok);
    return ok ? value : -1;
}

// Moves values between controls and members, in the direction dx gives. The channel selector is
// left out on purpose: Apply can run while the selector already stands on the next channel, and
// CurrentChannel must not follow it then. Each range check comes directly after the exchange of
// the value it checks.
void CMathDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_STYLE, StylePosition);
    DDX_Check(dx, IDC_DISABLE, Disabled);
    DDX_Text(dx, IDC_BINS, BinCount);
    DDV_MinMaxInt(dx, BinCount, 1, 500);
    DDX_CBIndex(dx, IDC_EVENT, EventPosition);
    DDX_Text(dx, IDC_HIGH, HighLevel);
    DDV_MinMaxDouble(dx, HighLevel, 0.0, 100.0);
    DDX_Text(dx, IDC_LOW, LowLevel);
    DDV_MinMaxDouble(dx, LowLevel, 0.0, 100.0);
    DDX_Text(dx, IDC_MID, MidLevel);
    DDV_MinMaxDouble(dx, MidLevel, 0.0, 100.0);
    DDX_CBIndex(dx, IDC_FUNCTION, FunctionPosition);
    // An operand combo without a selection (a stored channel beyond this system) keeps the
    // stored operand.
    for (auto [id, position] : {std::pair{IDC_X, &XPosition}, std::pair{IDC_Y, &YPosition}}) {
        QComboBox* combo = Combo(id);
        if (!dx.m_bSaveAndValidate)
            combo->setCurrentIndex(*position);
        else if (combo->currentIndex() >= 0)
            *position = combo->currentIndex();
    }
}

bool CMathDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    FillChannelCombo();
    // These ranges repeat the limits in DoDataExchange; change both together, or the arrows offer
    // values that Apply rejects.
    Control<platform::SpinButton>(IDC_BINS_SPIN)->SetRange(1, 500);
    for (int spin : {IDC_LOW_SPIN, IDC_MID_SPIN, IDC_HIGH_SPIN})
        Control<platform::SpinButton>(spin)->SetRange(0, 100);
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

void CMathDlg::FillChannelCombo()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    {
        // Clearing the list and adding its first item change the current index, which would run
        // OnSelchangeChannel on a half-filled list.
        const QSignalBlocker quiet(channels);
        channels->clear();
        const int count = MathChannelsShown();
        for (int a = 0; a < count; ++a)
            channels->addItem(QString::fromStdString(FormatResString(sid::MathLabel, MathLetter(a))));
        // The configured count may have shrunk since the last fill: with 2 channels left, a
        // CurrentChannel of 3 falls back to 0.
        if (CurrentChannel < 0 || CurrentChannel >= count)
            CurrentChannel = 0;
        channels->setCurrentIndex(CurrentChannel);
    }
    LoadSettings();
}

void CMathDlg::SelectChannel(int n)
{
    // Ignores a channel the selector does not list. The range is that of the filled list, so
    // FillChannelCombo has to run first.
    if (n < 0 || n >= Combo(IDC_CHANNEL)->count())
        return;
    SelectToolEntry(Combo(IDC_CHANNEL), n, CurrentChannel, [this] { OnSelchangeChannel(); });
}

// Discards unsaved edits: the members and controls are overwritten from CurrentChannel's block.
void CMathDlg::LoadSettings()
{
    // Holds back the change handlers while the controls are filled one by one; UpdateControls then
    // runs once, when they all belong to the same channel.
    const NotifyBlocker quiet(*this);
    const CMathChannelConfig& m = Block(CurrentChannel);
    Disabled = m.Disabled ? 1 : 0;
    Color = m.Color;
    StylePosition = m.LineStyle;
    FunctionPosition = m.OperationListItem;
    XPosition = m.Term1ListItem;
    YPosition = m.Term2ListItem;
    EventPosition = m.HistogramEventListItem;
    BinCount = m.HistogramNumBins;
    LowLevel = m.HistogramLowLevelPercent;
    MidLevel = m.HistogramMidLevelPercent;
    HighLevel = m.HistogramHighLevelPercent;

    const CGlobal& global = CGlobal::Instance();
    ShowColor();
    FillComboTexts(Combo(IDC_STYLE), global.TraceStyleTable, StylePosition);
    Control<QCheckBox>(IDC_DISABLE)->setChecked(Disabled != 0);
    FillComboTexts(Combo(IDC_FUNCTION), global.MathFunctionTable, FunctionPosition);
    // The operand lists offer just the first channels of the name table, as many as this system
    // has. A stored operand beyond them is not in the list, which DoDataExchange allows for.
    const int channels = std::max(CConfig::Instance().ChannelCount, 0);
    FillComboTextsFirstN(Combo(IDC_X), global.ChannelNameTable, channels, XPosition);
    FillComboTextsFirstN(Combo(IDC_Y), global.ChannelNameTable, channels, YPosition);
    FillComboTexts(Combo(IDC_EVENT), global.HistogramEventTable, EventPosition);
    SetItemText(IDC_BINS, std::to_string(BinCount));
    // Levels are shown as whole percent.
    SetItemText(IDC_LOW, std::to_string(static_cast<int>(LowLevel)));
    SetItemText(IDC_MID, std::to_string(static_cast<int>(MidLevel)));
    SetItemText(IDC_HIGH, std::to_string(static_cast<int>(HighLevel)));
    UpdateControls();
    m_shownChannel = CurrentChannel;
}

void CMathDlg::ShowColor()
{
    Control<CColorButton>(IDC_COLOR)->SetBackgroundColor(Color);
}

// Greys the groups to match the disabled flag and the function. With the channel enabled, function
// id 2 turns operand Y on and the histogram group off, id 4 does the reverse, and id 5 turns both
// off. Operand X depends on the flag alone.
void CMathDlg::UpdateControls()
{
    const bool enabled = !Control<QCheckBox>(IDC_DISABLE)->isChecked();
    for (int id : {IDC_DISPLAY_GROUP, IDC_COLOR_LABEL, IDC_COLOR, IDC_STYLE_LABEL, IDC_STYLE,
                   IDC_OPTIONS_GROUP, IDC_FUNCTION_LABEL, IDC_FUNCTION, IDC_X_LABEL, IDC_X})
        EnableItem(id, enabled);
    const int function = SelectedFunctionId();
    const bool histogram = enabled && function == kHistogramId;
    for (int id : {IDC_HISTOGRAM_GROUP, IDC_EVENT_LABEL, IDC_EVENT, IDC_BINS, IDC_BINS_SPIN, IDC_LOW,
                   IDC_LOW_SPIN, IDC_MID, IDC_MID_SPIN, IDC_HIGH, IDC_HIGH_SPIN, StaticId(kBinsLabel),
                   StaticId(kLowLabel), StaticId(kMidLabel), StaticId(kHighLabel)})
        EnableItem(id, histogram);
    const bool y = enabled && function >= 0 && function <= 3;
    EnableItem(IDC_Y_LABEL, y);
    EnableItem(IDC_Y, y);
    // Not tied to the disabled flag, so that ticking the box can itself be applied.
    EnableItem(IDC_APPLY, IsModified());
}

// Compares the controls rather than the members, because the members keep the old values until the
// next exchange. Only the colour is compared from its member, which OnColor updates at once.
bool CMathDlg::IsModified() const
{
    if (!isVisible())
        return false;
    const CMathChannelConfig& m = Block(m_shownChannel);
    return Color != m.Color || Combo(IDC_STYLE)->currentIndex() != m.LineStyle ||
           Combo(IDC_FUNCTION)->currentIndex() != m.OperationListItem ||
           Combo(IDC_X)->currentIndex() != m.Term1ListItem ||
           Combo(IDC_Y)->currentIndex() != m.Term2ListItem ||
           Combo(IDC_EVENT)->currentIndex() != m.HistogramEventListItem ||
           Control<QCheckBox>(IDC_DISABLE)->isChecked() != m.Disabled ||
           EditInteger(IDC_BINS) != m.HistogramNumBins ||
           EditInteger(IDC_LOW) != m.HistogramLowLevelPercent ||
           EditInteger(IDC_MID) != m.HistogramMidLevelPercent ||
           EditInteger(IDC_HIGH) != m.HistogramHighLevelPercent;
}

// Stores the exchanged values in channel a's block, which need not be the channel the selector
// shows. List positions and table ids are written in pairs: the position restores the list, the id
// names the row itself. Changing one without the other leaves the dialog and the stored id in
// disagreement.
bool CMathDlg::Apply(int a)
{
    if (!UpdateData(true))
        return false;
    CMathChannelConfig& m = Block(a);
    // Every id first: a position outside its table writes nothing.
    const CGlobal& global = CGlobal::Instance();
    const int function = RowAt(global.MathFunctionTable, FunctionPosition).m_id;
    const int x = RowAt(global.ChannelNameTable, XPosition).m_id;
    const int y = RowAt(global.ChannelNameTable, YPosition).m_id;
    const int event = RowAt(global.HistogramEventTable, EventPosition).m_id;

    // The host is told only on a real change, and after the flag, position and id are stored, so
    // it reads the new ones. The operands are still the old ones at this point.
    if (m.Disabled != (Disabled != 0) || m.OperationListItem != FunctionPosition) {
        m.Disabled = Disabled != 0;
        m.OperationListItem = FunctionPosition;
        m.OperationId = function;
        if (m_host)
            m_host->MathControlsChanged();
    }
    m.LineStyle = StylePosition;
    if (m.Color != Color) {
        m.Color = Color;
        if (m_host)
            m_host->MathColorChanged();
    }
    m.Term1ListItem = XPosition;
    m.Term1Id = x;
    m.Term2ListItem = YPosition;
    m.Term2Id = y;
    m.HistogramEventListItem = EventPosition;
    m.HistogramEventId = event;
    m.HistogramNumBins = BinCount;
    m.HistogramLowLevelPercent = LowLevel;
    m.HistogramMidLevelPercent = MidLevel;
    m.HistogramHighLevelPercent = HighLevel;
    m.Label = CConfig::Instance().GetMathChannelLabel(a);
    // The functions decide whether the boards may deliver min/max pairs.
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get())
        system->ComputePixfoldParameters(false);
    if (m_host)
        m_host->MathSettingsChanged();
    // Apply may hold the focus, so it moves on to OK once the button is greyed.
    EnableItem(IDC_APPLY, false);
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
    return true;
}

// The selector has already moved when this runs, while m_shownChannel still names the channel
// whose values are on screen. That one is offered for applying. When the switch is refused,
// CurrentChannel stays as it was and nothing is reloaded.
void CMathDlg::OnSelchangeChannel()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    if (channels->currentIndex() < 0)
        return;
    if (!ConfirmToolSelection(channels, m_shownChannel, IsModified(),
                              FormatResString(sid::ApplyMathChanges, MathLetter(m_shownChannel)),
                              [this](int shown) { return Apply(shown); }))
        return;
    // Set before LoadSettings, which takes the channel to load from it.
    CurrentChannel = channels->currentIndex();
    LoadSettings();
    channels->setFocus();
}

// Changes only the member and the button; the settings get the colour at the next Apply. A
// cancelled chooser returns no value and leaves both alone.
void CMathDlg::OnColor()
{
    if (const auto chosen = platform::ChooseColor(this, Color)) {
        Color = *chosen;
        ShowColor();
        UpdateControls();
    }
}

void CMathDlg::Close(int result)
{
    // The position is read from the window, so it is saved before EndDialog takes the window down.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

// A rejected value keeps the dialog open with the edits in place.
void CMathDlg::OnOK()
{
    if (!Apply(CurrentChannel))
        return;
    Close(platform::IDOK);
}

// Drops edits not yet applied; what an earlier Apply stored stays stored.
void CMathDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
