#include "mainwnd/FrontPanel.h"

#include "board/Board.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/ColorTabCtrl.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/ImageButtonWithStyle.h"
#include "mainwnd/IFrontPanelHost.h"
#include "mainwnd/InputRangeChoice.h"
#include "platform/ColorRef.h"
#include "platform/Tick.h"
#include "platform/ui/ControlSite.h"
#include "platform/ui/Prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kClock = 1;
constexpr int kChannel = 2;
constexpr int kTrigger = 4;

// The controls whose tip follows the selected channel and the view.
constexpr int kDynamicTips[] = {1008, 1019, 1035, 1058, 1028, 1044, 1067, 1032, 1048, 1030, 1046, 1069};

CConfig& Settings()
{
    return CConfig::Instance();
}

template <class T> const CIdValue<T>* Row(const CArrayIdValue<T>& table, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

int Clamp(int value, int hi)
{
    return std::clamp(value, 0, std::max(hi, 0));
}

// Stores scale row s of the dB or volts table in a math or reference record; false when the
// row does not exist.
template <class Record> bool ApplyScaleRow(Record& record, bool db, int s, const char* noRangeText)
{
    const CGlobal& global = CGlobal::Instance();
    const CIdValue<double>* row = Row(db ? global.DbDivTable : global.VoltsDivTable, s);
    if (!row)
        return false;
    if (db) {
        record.DbPerDivListItem = s;
        record.DbPerDivision = row->m_value;
        return true;
    }
    record.VoltsPerDivListItem = s;
    record.VoltsPerDivision = row->m_value;
    if (const auto range = FindSymmetricRange(row->m_value))
        record.InputRangeId = static_cast<std::int32_t>(kvx::to_c(*range));
    else
        LogPrintf(noRangeText);
    return true;
}

} // namespace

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
    auto panel = [&](int tabId, int labelId, int disableId, int comboId, int plusId, int minusId,
                     int settingsId) {
        auto* tabs = new CColorTabCtrl(tabId, this);
        m_site.Register(tabId, tabs);
        tabs->setExpanding(false);
        tabs->setDrawBase(false);
        verticalColumn->addWidget(tabs);
        auto* label = Make<QLabel>(labelId);
        label->setMinimumWidth(40);
        auto* labelRow = new QHBoxLayout;
        labelRow->addWidget(label, 1);
        labelRow->addWidget(Make<QCheckBox>(disableId));
        verticalColumn->addLayout(labelRow);
        auto* row = new QHBoxLayout;
        row->addWidget(Make<QComboBox>(comboId), 1);
        row->addWidget(imageButton(plusId));
        row->addWidget(imageButton(minusId));
        row->addWidget(button(settingsId));
        verticalColumn->addLayout(row);
        return tabs;
    };
    m_inputTabs = panel(IDC_INPUT_TAB, IDC_INPUT_LABEL, IDC_INPUT_DISABLE, IDC_INPUT_SCALE, IDC_INPUT_PLUS,
                        IDC_INPUT_MINUS, IDC_INPUT_SETTINGS);
    m_mathTabs = panel(IDC_MATH_TAB, IDC_MATH_LABEL, IDC_MATH_DISABLE, IDC_MATH_SCALE, IDC_MATH_PLUS,
                       IDC_MATH_MINUS, IDC_MATH_SETTINGS);
    m_referenceTabs =
        panel(IDC_REFERENCE_TAB, IDC_REFERENCE_LABEL, IDC_REFERENCE_DISABLE, IDC_REFERENCE_SCALE,
              IDC_REFERENCE_PLUS, IDC_REFERENCE_MINUS, IDC_REFERENCE_SETTINGS);
    verticalColumn->addWidget(button(IDC_SIMULATOR));
    top->addWidget(vertical);
    top->addStretch(1);

    for (int id : {IDC_TIMEBASE_PLUS, IDC_TIMEBASE_MINUS, IDC_INPUT_PLUS, IDC_INPUT_MINUS, IDC_MATH_PLUS,
                   IDC_MATH_MINUS, IDC_REFERENCE_PLUS, IDC_REFERENCE_MINUS})
        m_site.Control<QPushButton>(id)->setMaximumWidth(28);
    for (int id : {IDC_ACQUIRE_SETTINGS, IDC_TRIGGER_SETTINGS, IDC_HORIZONTAL_SETTINGS, IDC_INPUT_SETTINGS,
                   IDC_MATH_SETTINGS, IDC_REFERENCE_SETTINGS})
        m_site.Control<QPushButton>(id)->setMaximumWidth(32);

    for (int id : {IDC_RUN, IDC_STOP, IDC_ACQUIRE_SETTINGS, IDC_TRIGGER_SETTINGS, IDC_HORIZONTAL_SETTINGS,
                   IDC_INPUT_SETTINGS, IDC_MATH_SETTINGS, IDC_REFERENCE_SETTINGS, IDC_SIMULATOR})
        m_site.OnClicked(id, [this, id] { m_host.PanelCommand(id); });
    m_site.OnClicked(IDC_FORCE, [this] { OnForceTrigger(); });
    m_site.OnClicked(IDC_TIMEBASE_PLUS, [this] { StepCombo(IDC_TIMEBASE, 1); });
    m_site.OnClicked(IDC_TIMEBASE_MINUS, [this] { StepCombo(IDC_TIMEBASE, -1); });
    m_site.OnClicked(IDC_INPUT_PLUS, [this] { StepCombo(IDC_INPUT_SCALE, 1); });
    m_site.OnClicked(IDC_INPUT_MINUS, [this] { StepCombo(IDC_INPUT_SCALE, -1); });
    m_site.OnClicked(IDC_MATH_PLUS, [this] { StepCombo(IDC_MATH_SCALE, 1); });
    m_site.OnClicked(IDC_MATH_MINUS, [this] { StepCombo(IDC_MATH_SCALE, -1); });
    m_site.OnClicked(IDC_REFERENCE_PLUS, [this] { StepCombo(IDC_REFERENCE_SCALE, 1); });
    m_site.OnClicked(IDC_REFERENCE_MINUS, [this] { StepCombo(IDC_REFERENCE_SCALE, -1); });
    m_site.OnClicked(IDC_INPUT_DISABLE, [this] { OnDisableInput(); });
    m_site.OnClicked(IDC_MATH_DISABLE, [this] { OnDisableMath(); });
    m_site.OnClicked(IDC_REFERENCE_DISABLE, [this] { OnDisableReference(); });
    m_site.OnChanged(IDC_TRIGGER_MODE, [this] { OnSelchangeTrigger(); });
    m_site.OnChanged(IDC_TIMEBASE, [this] { OnSelchangeTimebase(); });
    m_site.OnChanged(IDC_INPUT_SCALE, [this] { OnSelchangeInputScale(); });
    m_site.OnChanged(IDC_MATH_SCALE, [this] { OnSelchangeMathScale(); });
    m_site.OnChanged(IDC_REFERENCE_SCALE, [this] { OnSelchangeReferenceScale(); });
    connect(m_inputTabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_buildingTabs)
            OnSelchangeInputTab(i);
    });
    connect(m_mathTabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_buildingTabs)
            OnSelchangeMathTab(i);
    });
    connect(m_referenceTabs, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_buildingTabs)
            OnSelchangeReferenceTab(i);
    });
    for (int id : kDynamicTips)
        if (QWidget* w = m_site.Item(id))
            w->installEventFilter(this);
}

CFrontPanel::~CFrontPanel() = default;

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
    m_site.EnableItem(IDC_FORCE, running && config.TrigModeId != 0);
}

void CFrontPanel::FillScaleCombo(QComboBox* combo, int mode, const CChannelConfig& record)
{
    const CGlobal& global = CGlobal::Instance();
    if (mode == ModeDb)
        FillComboSiValues(combo, global.DbDivTable, record.DbPerDivListItem, "dB", 1.0);
    else if (mode == ModePercent)
        FillComboSiValues(combo, global.VoltsDivTable, record.VoltsPerDivListItem, "%", 10.0);
    else
        FillComboSiValues(combo, global.VoltsDivTable, record.VoltsPerDivListItem, "V", 1.0);
}

void CFrontPanel::UpdateInputPanel()
{
    CConfig& config = Settings();
    const int c = m_nSelectedInput;
    const CChannelConfig* record = config.GetTrace(c);
    if (!record || c >= CConfig::kInputTraceCount)
        return;
    m_site.SetItemText(IDC_INPUT_LABEL, record->Label.empty()
                                            ? FormatResString(2199, c + 1)
                                            : FormatResString(2013, c + 1) + ": " + record->Label);
    m_site.Control<QCheckBox>(IDC_INPUT_DISABLE)->setChecked(record->Disabled);
    m_nInputScaleMode = config.ViewMode == 1 ? ModeDb : ModeVolts;
    FillScaleCombo(Combo(IDC_INPUT_SCALE), m_nInputScaleMode, *record);
    for (int id : {IDC_INPUT_SCALE, IDC_INPUT_PLUS, IDC_INPUT_MINUS})
        m_site.EnableItem(id, !record->Disabled);
}

void CFrontPanel::UpdateMathPanel()
{
    CConfig& config = Settings();
    const int m = std::clamp(m_nSelectedMath, 0, CConfig::kMaxMathChannels - 1);
    const CMathChannelConfig& record = config.MathChannels[m];
    const char letter = static_cast<char>(config.FirstChannelLetter + m);
    m_site.SetItemText(IDC_MATH_LABEL, FormatResString(2086, letter) + ": " + record.Label);
    m_site.Control<QCheckBox>(IDC_MATH_DISABLE)->setChecked(record.Disabled);
    if (record.OperationId == 3 || config.ViewMode == 1)
        m_nMathScaleMode = ModeDb;
    else if (record.OperationId == 4)
        m_nMathScaleMode = ModePercent;
    else
        m_nMathScaleMode = ModeVolts;
    FillScaleCombo(Combo(IDC_MATH_SCALE), m_nMathScaleMode, record);
    for (int id : {IDC_MATH_SCALE, IDC_MATH_PLUS, IDC_MATH_MINUS})
        m_site.EnableItem(id, !record.Disabled);
}

void CFrontPanel::UpdateReferencePanel()
{
    CConfig& config = Settings();
    const int r = std::clamp(m_nSelectedReference, 0, CConfig::kMaxReferenceChannels - 1);
    const CReferenceChannelConfig& record = config.ReferenceChannels[r];
    const char letter = static_cast<char>(config.FirstReferenceLetter + r);
    m_site.SetItemText(IDC_REFERENCE_LABEL, record.Label.empty()
                                                ? FormatResString(2113, letter)
                                                : FormatResString(2198, letter) + ": " + record.Label);
    m_site.Control<QCheckBox>(IDC_REFERENCE_DISABLE)->setChecked(record.Disabled);
    m_nReferenceScaleMode = config.ViewMode == 1 ? ModeDb : ModeVolts;
    FillScaleCombo(Combo(IDC_REFERENCE_SCALE), m_nReferenceScaleMode, record);
    const bool data = m_host.PanelReferenceHasData(r);
    m_site.EnableItem(IDC_REFERENCE_DISABLE, data);
    for (int id : {IDC_REFERENCE_SCALE, IDC_REFERENCE_PLUS, IDC_REFERENCE_MINUS})
        m_site.EnableItem(id, data && !record.Disabled);
}

void CFrontPanel::UpdateTabColors()
{
    const CConfig& config = Settings();
    const platform::COLORREF backgrounds[] = {config.ScopeBackgroundColor, config.SpectrumBackgroundColor,
                                              config.MeterBackgroundColor};
    const platform::COLORREF background = backgrounds[Clamp(config.ViewMode, 2)];
    for (int i = 0; i < m_inputTabs->count(); ++i)
        if (const CChannelConfig* record = config.GetTrace(i))
            m_inputTabs->SetTabColors(i, record->Color, background);
    for (int i = 0; i < m_mathTabs->count() && i < CConfig::kMaxMathChannels; ++i)
        m_mathTabs->SetTabColors(i, config.MathChannels[i].Color, background);
    for (int i = 0; i < m_referenceTabs->count() && i < CConfig::kMaxReferenceChannels; ++i)
        m_referenceTabs->SetTabColors(i, config.ReferenceChannels[i].Color, background);
}

void CFrontPanel::FillTimebaseCombo()
{
    const CConfig& config = Settings();
    const CGlobal& global = CGlobal::Instance();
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
    FillComboTexts(Combo(IDC_TRIGGER_MODE), CGlobal::Instance().TriggerModeTable,
                   Settings().TrigModeListItem);
}

void CFrontPanel::SelectTab(CColorTabCtrl* tabs, int index)
{
    m_buildingTabs = true;
    tabs->setCurrentIndex(index);
    m_buildingTabs = false;
}

void CFrontPanel::BuildInputTabs()
{
    const CConfig& config = Settings();
    m_nSelectedInput = 0;
    m_buildingTabs = true;
    while (m_inputTabs->count() > 0)
        m_inputTabs->removeTab(0);
    const int count = Clamp(config.ChannelCount, CConfig::kInputTraceCount);
    m_inputTabs->m_tabInfo.assign(static_cast<std::size_t>(count), CTabInfo{});
    for (int i = 0; i < count; ++i)
        m_inputTabs->addTab(QString::asprintf("  %d  ", i + 1));
    m_buildingTabs = false;
    SelectTab(m_inputTabs, 0);
}

void CFrontPanel::BuildMathTabs()
{
    const CConfig& config = Settings();
    m_nSelectedMath = 0;
    m_buildingTabs = true;
    while (m_mathTabs->count() > 0)
        m_mathTabs->removeTab(0);
    const int count = Clamp(config.MathChannelCount, CConfig::kMaxMathChannels);
    m_mathTabs->m_tabInfo.assign(static_cast<std::size_t>(count), CTabInfo{});
    for (int i = 0; i < count; ++i)
        m_mathTabs->addTab(QString::asprintf(" %c ", config.FirstChannelLetter + i));
    m_buildingTabs = false;
    SelectTab(m_mathTabs, 0);
}

void CFrontPanel::BuildReferenceTabs()
{
    const CConfig& config = Settings();
    m_nSelectedReference = 0;
    m_buildingTabs = true;
    while (m_referenceTabs->count() > 0)
        m_referenceTabs->removeTab(0);
    const int count = Clamp(config.ReferenceChannelCount, CConfig::kMaxReferenceChannels);
    m_referenceTabs->m_tabInfo.assign(static_cast<std::size_t>(count), CTabInfo{});
    for (int i = 0; i < count; ++i)
        m_referenceTabs->addTab(QString::asprintf(" %c ", config.FirstReferenceLetter + i));
    m_buildingTabs = false;
    SelectTab(m_referenceTabs, 0);
}

void CFrontPanel::OrderPanelControls()
{
    const int panels[3][7] = {{1223, 1193, 1053, 1058, 1035, 1019, 1008},
                              {1221, 1196, 1054, 1067, 1044, 1028, 1017},
                              {1222, 1199, 1055, 1070, 1048, 1032, 1049}};
    for (const auto& ids : panels)
        for (int i = 0; i + 1 < 7; ++i) {
            QWidget* a = m_site.Item(ids[i]);
            QWidget* b = m_site.Item(ids[i + 1]);
            if (a && b)
                QWidget::setTabOrder(a, b);
        }
}

std::string CFrontPanel::ToolTipText(int controlId) const
{
    const bool spectrum = Settings().ViewMode == 1;
    std::uint32_t id = 0;
    bool channel = false;
    switch (controlId) {
    case 1008:
        id = 1018;
        channel = true;
        break;
    case 1019:
        id = spectrum ? 2324 : 1029;
        channel = true;
        break;
    case 1035:
        id = spectrum ? 2325 : 1045;
        channel = true;
        break;
    case 1058:
        id = spectrum ? 2326 : 1068;
        channel = true;
        break;
    case 1028:
        id = spectrum ? 2327 : 1028;
        break;
    case 1044:
        id = spectrum ? 2328 : 1044;
        break;
    case 1067:
        id = spectrum ? 2329 : 1067;
        break;
    case 1032:
        id = spectrum ? 2330 : 1032;
        break;
    case 1048:
        id = spectrum ? 2331 : 1048;
        break;
    case 1030:
        id = spectrum ? 2321 : 1030;
        break;
    case 1046:
        id = spectrum ? 2322 : 1046;
        break;
    case 1069:
        id = spectrum ? 2323 : 1069;
        break;
    default:
        return {};
    }
    std::string text = channel ? FormatResString(id, m_nSelectedInput + 1) : LoadResString(id);
    // The tooltip's text buffer holds 80 characters.
    if (text.size() > 80)
        text.resize(80);
    return text;
}

// --- handlers ---

void CFrontPanel::Rearm(CBoard* board, int which)
{
    if (!board)
        return;
    CBoardSettings& settings = board->GetSettings();
    if (which & kClock)
        settings.InitClockParameters();
    if (which & kChannel)
        settings.InitChannelParameters();
    if (which & kTrigger)
        settings.InitTriggerParameters();
    settings.m_applyPending.store(1);
    settings.PublishSnapshot();
}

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
    for (CBoard* board : m_host.PanelBoards()) {
        if (!board)
            continue;
        if (CBoardConfig* record = board->GetSettings().m_boardRecord)
            record->TrigModeId = row->m_id;
        else if (board->GetBoardIndex() >= 0 && board->GetBoardIndex() < CConfig::kMaxBoards)
            config.Boards[board->GetBoardIndex()].TrigModeId = row->m_id;
        Rearm(board, kTrigger);
    }
    m_host.UpdateControls();
}

void CFrontPanel::OnForceTrigger()
{
    if (!m_host.PanelForceTrigger())
        platform::AfxMessageBox(LoadResString(2035), platform::MB_OK);
}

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
        m_host.UpdateSampleRate();
    }
    m_host.PanelUpdateHorizontalSpan();
    m_host.PanelRefresh();
}

void CFrontPanel::StepCombo(int comboId, int step)
{
    QComboBox* combo = Combo(comboId);
    const int s = combo->currentIndex();
    const int n = combo->count();
    if (s == -1 || n <= 1)
        return;
    if (step > 0 && s < n - 1)
        combo->setCurrentIndex(s + 1);
    else if (step < 0 && s > 0)
        combo->setCurrentIndex(s - 1);
    // The change notification runs the combo's handler, as a pick by the user would.
}

void CFrontPanel::OnSelchangeInputTab(int index)
{
    if (index < 0 || index >= Settings().ChannelCount || index >= CConfig::kInputTraceCount)
        return;
    m_nSelectedInput = index;
    UpdateInputPanel();
}

void CFrontPanel::OnSelchangeMathTab(int index)
{
    if (index < 0 || index >= Settings().MathChannelCount || index >= CConfig::kMaxMathChannels)
        return;
    m_nSelectedMath = index;
    UpdateMathPanel();
}

void CFrontPanel::OnSelchangeReferenceTab(int index)
{
    if (index < 0 || index >= Settings().ReferenceChannelCount || index >= CConfig::kMaxReferenceChannels)
        return;
    m_nSelectedReference = index;
    UpdateReferencePanel();
}

void CFrontPanel::OnDisableInput()
{
    const bool d = m_site.Control<QCheckBox>(IDC_INPUT_DISABLE)->isChecked();
    CChannelConfig* record = Settings().GetTrace(m_nSelectedInput);
    if (!record || d == record->Disabled)
        return;
    record->Disabled = d;
    record->VerticalOffset_volts = 0.0;
    record->VerticalOffset_db = 0.0;
    m_host.UpdateSampleRate();
    Rearm(BoardOfChannel(m_nSelectedInput), kChannel);
    UpdateInputPanel();
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
    m_host.PanelChanged(IDC_INPUT_DISABLE, m_nSelectedInput);
}

void CFrontPanel::OnDisableMath()
{
    const bool d = m_site.Control<QCheckBox>(IDC_MATH_DISABLE)->isChecked();
    const int m = std::clamp(m_nSelectedMath, 0, CConfig::kMaxMathChannels - 1);
    CMathChannelConfig& record = Settings().MathChannels[m];
    if (d == record.Disabled)
        return;
    record.Disabled = d;
    UpdateMathPanel();
    for (CBoard* board : m_host.PanelBoards())
        if (board)
            board->ComputePixfoldParameters(false);
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
    m_host.PanelChanged(IDC_MATH_DISABLE, m);
}

void CFrontPanel::OnDisableReference()
{
    const bool d = m_site.Control<QCheckBox>(IDC_REFERENCE_DISABLE)->isChecked();
    const int r = std::clamp(m_nSelectedReference, 0, CConfig::kMaxReferenceChannels - 1);
    CReferenceChannelConfig& record = Settings().ReferenceChannels[r];
    if (d == record.Disabled)
        return;
    record.Disabled = d;
    UpdateReferencePanel();
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
    m_host.PanelChanged(IDC_REFERENCE_DISABLE, r);
}

void CFrontPanel::OnSelchangeInputScale()
{
    QComboBox* combo = Combo(IDC_INPUT_SCALE);
    const int s = combo->currentIndex();
    const int c = m_nSelectedInput;
    CChannelConfig* record = Settings().GetTrace(c);
    if (s < 0 || !record)
        return;
    const CGlobal& global = CGlobal::Instance();
    if (m_nInputScaleMode == ModeDb) {
        const CIdValue<double>* row = Row(global.DbDivTable, s);
        if (!row)
            return;
        record->DbPerDivListItem = s;
        record->DbPerDivision = row->m_value;
    } else {
        const CIdValue<double>* row = Row(global.VoltsDivTable, s);
        if (!row)
            return;
        record->VoltsPerDivListItem = s;
        record->VoltsPerDivision = row->m_value;
        if (record->SetRangeFromScale)
            m_host.SetRangeFromScale(c);
        m_host.PanelMarkScaleChange(c);
        Rearm(BoardOfChannel(c), kChannel);
    }
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
    m_host.PanelChanged(IDC_INPUT_SCALE, c);
}

void CFrontPanel::OnSelchangeMathScale()
{
    const int s = Combo(IDC_MATH_SCALE)->currentIndex();
    if (s < 0)
        return;
    const int m = std::clamp(m_nSelectedMath, 0, CConfig::kMaxMathChannels - 1);
    if (!ApplyScaleRow(Settings().MathChannels[m], m_nMathScaleMode == ModeDb, s,
                       "OnSelchangeComboScaleChMath could not find appropriate range."))
        return;
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
}

void CFrontPanel::OnSelchangeReferenceScale()
{
    const int s = Combo(IDC_REFERENCE_SCALE)->currentIndex();
    if (s < 0)
        return;
    const int r = std::clamp(m_nSelectedReference, 0, CConfig::kMaxReferenceChannels - 1);
    if (!ApplyScaleRow(Settings().ReferenceChannels[r], m_nReferenceScaleMode == ModeDb, s,
                       "OnSelchangeComboScaleReference could not find appropriate range."))
        return;
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
}
