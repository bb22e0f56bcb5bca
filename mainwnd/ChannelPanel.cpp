/*
 * Runs one tabbed group of channel controls, with the differences between inputs, math and
 * references taken from a Kind. Picking a tab stores the selection and calls Update, which loads
 * the controls from the channel's record in CConfig. The Disable and scale handlers write back to
 * that record, then have the host clear persistence and redraw; for board channels they also rearm
 * the board. BuildTabs mutes the tab handler while it works, so the owner must call Update
 * afterwards to fill the controls.
 */
#include "mainwnd/ChannelPanel.h"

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
#include "platform/ui/ControlSite.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace {

CConfig& Settings()
{
    return CConfig::Instance();
}

} // namespace

// The kind, site, host, selection and scale mode are held by reference and must outlive the panel;
// only the rearm callback is kept by value.
CChannelPanel::CChannelPanel(const Kind& kind, platform::ControlSite& site, IFrontPanelHost& host,
                             int& selected, int& scaleMode, RearmChannel rearm, QWidget* owner,
                             QBoxLayout* column)
    : m_kind(kind), m_site(site), m_host(host), m_selected(selected), m_scaleMode(scaleMode),
      m_rearm(std::move(rearm))
{
    // Registers a control under its id and hands it back, so that creation, registration and
    // layout fit in one expression.
    const auto add = [this](int id, QWidget* control) {
        m_site.Register(id, control);
        return control;
    };
    m_tabs = new CColorTabCtrl(kind.tab, owner);
    add(kind.tab, m_tabs);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    column->addWidget(m_tabs);

    auto* label = add(kind.label, new QLabel(owner));
    label->setMinimumWidth(40);
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(label, 1);
    labelRow->addWidget(add(kind.disable, new QCheckBox(owner)));
    column->addLayout(labelRow);

    auto* row = new QHBoxLayout;
    row->addWidget(add(kind.scale, new QComboBox(owner)), 1);
    for (int id : {kind.plus, kind.minus}) {
        QWidget* step = add(id, new CImageButtonWithStyle(id, owner));
        step->setMaximumWidth(28);
        row->addWidget(step);
    }
    QWidget* settings = add(kind.settings, new QPushButton(owner));
    settings->setMaximumWidth(32);
    row->addWidget(settings);
    column->addLayout(row);

    m_site.OnClicked(kind.settings, [this] { m_host.PanelCommand(m_kind.settings); });
    m_site.OnClicked(kind.plus, [this] { StepCombo(m_site.Control<QComboBox>(m_kind.scale), 1); });
    m_site.OnClicked(kind.minus, [this] { StepCombo(m_site.Control<QComboBox>(m_kind.scale), -1); });
    m_site.OnClicked(kind.disable, [this] { OnDisable(); });
    m_site.OnChanged(kind.scale, [this] { OnSelchangeScale(); });
    // QTabBar also emits this signal when tabs are added or removed, hence the m_buildingTabs
    // test. The connection ends with owner, not with the panel, so the panel has to live as long
    // as owner can emit.
    QObject::connect(m_tabs, &QTabBar::currentChanged, owner, [this](int i) {
        if (!m_buildingTabs)
            OnSelchangeTab(i);
    });
}

int CChannelPanel::Index() const
{
    // A math or reference selection of 9 with 8 channels becomes 7. A board channel's selection is
    // passed on as it is, and Record answers null if it is out of range.
    return m_kind.boardChannel ? m_selected : std::clamp(m_selected, 0, m_kind.maxChannels - 1);
}

CChannelConfig* CChannelPanel::Record(int index) const
{
    if (index < 0 || index >= m_kind.maxChannels)
        return nullptr;
    // The index is relative to the kind: with a firstTrace of 64, index 2 is trace 66.
    return Settings().GetTrace(m_kind.firstTrace + index);
}

std::string CChannelPanel::LabelText(int index, const CChannelConfig& record) const
{
    const bool named = !record.Label.empty() || m_kind.unnamedLabel == 0;
    const std::uint32_t id = named ? m_kind.namedLabel : m_kind.unnamedLabel;
    // Index 2 becomes "C" when the first letter is "A", and 3 when the channels go by number.
    std::string text = m_kind.firstLetter
                           ? FormatResString(id, static_cast<char>(Settings().*m_kind.firstLetter + index))
                           : FormatResString(id, index + 1);
    if (named)
        text += ": " + record.Label;
    return text;
}

// The spectrum view forces dB for every kind, before the math function is looked at. The index is
// not checked here; Update calls this only after Record has accepted it.
int CChannelPanel::ScaleModeOf(int index) const
{
    const CConfig& config = Settings();
    if (config.ViewMode == 1)
        return ModeDb;
    if (m_kind.mathChannel) {
        const int operation = config.MathChannels[index].OperationId;
        if (operation == 3)
            return ModeDb;
        if (operation == 4)
            return ModePercent;
    }
    return ModeVolts;
}

void CChannelPanel::BuildTabs()
{
    const CConfig& config = Settings();
    m_selected = 0;
    // Held until the last tab call, so that the index changes on the way do not run OnSelchangeTab
    // on a half-built bar.
    m_buildingTabs = true;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    const int count = std::clamp(config.*m_kind.count, 0, std::max(m_kind.maxChannels, 0));
    // One default entry per new tab, which discards whatever was held for the old ones.
    m_tabs->m_tabInfo.assign(static_cast<std::size_t>(count), CTabInfo{});
    for (int i = 0; i < count; ++i)
        m_tabs->addTab(m_kind.firstLetter ? QString::asprintf(" %c ", config.*m_kind.firstLetter + i)
                                          : QString::asprintf("  %d  ", i + 1));
    m_tabs->setCurrentIndex(0);
    m_buildingTabs = false;
}

void CChannelPanel::Update()
{
    const int c = Index();
    const CChannelConfig* record = Record(c);
    if (!record)
        return;
    m_site.SetItemText(m_kind.label, LabelText(c, *record));
    m_site.Control<QCheckBox>(m_kind.disable)->setChecked(record->Disabled);
    // Must be current before a scale is picked, because ApplyScaleRow uses it to choose the table
    // and the fields to write.
    m_scaleMode = ScaleModeOf(c);
    const CGlobal& global = CGlobal::Instance();
    auto* combo = m_site.Control<QComboBox>(m_kind.scale);
    if (m_scaleMode == ModeDb)
        FillComboSiValues(combo, global.DbDivTable, record->DbPerDivListItem, "dB", 1.0);
    else if (m_scaleMode == ModePercent)
        FillComboSiValues(combo, global.VoltsDivTable, record->VoltsPerDivListItem, "%", 10.0);
    else
        FillComboSiValues(combo, global.VoltsDivTable, record->VoltsPerDivListItem, "V", 1.0);
    // A disabled channel loses its scale controls but not its Disable box, which has to stay
    // usable to switch it on again. A reference without data loses the box as well.
    bool enable = !record->Disabled;
    if (m_kind.needsData) {
        const bool data = m_host.PanelReferenceHasData(c);
        m_site.EnableItem(m_kind.disable, data);
        enable = enable && data;
    }
    for (int id : {m_kind.scale, m_kind.plus, m_kind.minus})
        m_site.EnableItem(id, enable);
}

void CChannelPanel::UpdateTabColors(platform::COLORREF background)
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (const CChannelConfig* record = Record(i))
            m_tabs->SetTabColors(i, record->Color, background);
}

void CChannelPanel::OrderControls()
{
    const int ids[] = {m_kind.tab,  m_kind.label, m_kind.disable, m_kind.scale,
                       m_kind.plus, m_kind.minus, m_kind.settings};
    // Qt sets the order pair by pair, so the chain depends on the sequence of ids; a pair with a
    // missing control is skipped.
    for (std::size_t i = 0; i + 1 < std::size(ids); ++i) {
        QWidget* a = m_site.Item(ids[i]);
        QWidget* b = m_site.Item(ids[i + 1]);
        if (a && b)
            QWidget::setTabOrder(a, b);
    }
}

void CChannelPanel::OnSelchangeTab(int index)
{
    // Qt reports -1 when the bar has no current tab. The configured count is tested as well as the
    // table size, since it can be the smaller one.
    if (index < 0 || index >= Settings().*m_kind.count || index >= m_kind.maxChannels)
        return;
    m_selected = index;
    Update();
}

void CChannelPanel::OnDisable()
{
    const bool d = m_site.Control<QCheckBox>(m_kind.disable)->isChecked();
    const int c = Index();
    CChannelConfig* record = Record(c);
    // An unchanged state ends here, sparing the board a rearm and the display a redraw.
    if (!record || d == record->Disabled)
        return;
    record->Disabled = d;
    if (m_kind.boardChannel) {
        // The offsets are zeroed, and the sample rate updated, before the rearm, so that the
        // board's parameters are derived from the new values.
        record->VerticalOffset_volts = 0.0;
        record->VerticalOffset_db = 0.0;
        m_host.UpdateSampleRate();
        m_rearm(c);
    }
    Update();
    if (m_kind.mathChannel)
        for (CBoard* board : m_host.PanelBoards())
            if (board)
                board->ComputePixfoldParameters(false);
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
    m_host.PanelChanged(m_kind.disable, c);
}

void CChannelPanel::StepCombo(QComboBox* combo, int step)
{
    const int s = combo->currentIndex();
    const int n = combo->count();
    // Nothing selected, or nowhere to step to.
    if (s == -1 || n <= 1)
        return;
    // The change notification runs the combo's handler, as a pick by the user would.
    if (step > 0 && s < n - 1)
        combo->setCurrentIndex(s + 1);
    else if (step < 0 && s > 0)
        combo->setCurrentIndex(s - 1);
}

bool CChannelPanel::ApplyScaleRow(CChannelConfig& record, int index, int s)
{
    const CGlobal& global = CGlobal::Instance();
    const bool db = m_scaleMode == ModeDb;
    const CArrayIdValue<double>& table = db ? global.DbDivTable : global.VoltsDivTable;
    // The row is checked against the table, not the combo, because it indexes the table below.
    if (s < 0 || s >= static_cast<int>(table.size()))
        return false;
    const double value = table[static_cast<std::size_t>(s)].m_value;
    if (db) {
        // Both the row and its value are stored: the row reselects the combo item in Update, the
        // value is the scale itself. A dB scale stops here, with no range change and no rearm.
        record.DbPerDivListItem = s;
        record.DbPerDivision = value;
        return true;
    }
    record.VoltsPerDivListItem = s;
    record.VoltsPerDivision = value;
    if (m_kind.boardChannel) {
        // The range has to be settled before the rearm, which derives the channel parameters from
        // it.
        if (record.SetRangeFromScale)
            m_host.SetRangeFromScale(index);
        m_host.PanelMarkScaleChange(index);
        m_rearm(index);
    } else if (const auto range = FindSymmetricRange(value)) {
        // Without a matching range the record keeps its previous InputRangeId; the new scale still
        // stands and the result is still true.
        record.InputRangeId = static_cast<std::int32_t>(kvx::to_c(*range));
    } else {
        LogPrintf(m_kind.noRangeText);
    }
    return true;
}

void CChannelPanel::OnSelchangeScale()
{
    const int s = m_site.Control<QComboBox>(m_kind.scale)->currentIndex();
    const int c = Index();
    CChannelConfig* record = Record(c);
    // A combo without a selection gives -1, and nothing is redrawn unless a row was really stored.
    if (s < 0 || !record || !ApplyScaleRow(*record, c, s))
        return;
    m_host.PanelClearPersistence();
    m_host.PanelRefresh();
    if (m_kind.boardChannel)
        m_host.PanelChanged(m_kind.scale, c);
}
