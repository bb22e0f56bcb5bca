/*
 * Lets the user set what a calibration run covers: all or one of the channels, input ranges,
 * impedances and couplings. The four groups share one index order, from which control ids, grid
 * rows and flags are derived. Each group keeps an all-flag, and the value picked in its list is
 * copied into a member whenever the selection changes. The impedance list is filled from the
 * master board and the task kind, and the range list from the selected impedance, so impedances
 * must be filled first. Activating the page brings members and controls back in step, then decides
 * which groups are shown and enabled.
 */
#include "calibration/wizard/ui/CalOptionsPage.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/wizard/CalTaskKind.h"
#include "calibration/wizard/ui/CalOptionsDialogs.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "kvx/Electrical.h"
#include "platform/ui/DataExchange.h"
#include "resources/StringIds.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <sstream>
#include <stdexcept>

namespace {

// The group index is 0 channels, 1 ranges, 2 impedances, 3 couplings. The two tables below and the
// flag arrays in OnRadio and CheckRadios must keep this order.
constexpr int kGroups = 4;
// The list and the label of each group.
constexpr int kLists[kGroups] = {CCalOptionsPage::IDC_CHANNELS, CCalOptionsPage::IDC_RANGES,
                                 CCalOptionsPage::IDC_IMPEDANCES, CCalOptionsPage::IDC_COUPLINGS};
// Only the impedance and coupling labels have ids of their own, because ShowGroups has to find
// them to hide them.
constexpr int kLabels[kGroups] = {platform::IDC_STATIC, platform::IDC_STATIC,
                                  CCalOptionsPage::IDC_IMPEDANCE_LABEL, CCalOptionsPage::IDC_COUPLING_LABEL};
constexpr int AllRadio(int group)
{
    // Each group takes three consecutive ids: all, selected, list. Group 2 gives 1779 + 6 = 1785,
    // which is IDC_ALL_IMPEDANCES.
    return CCalOptionsPage::IDC_ALL_CHANNELS + 3 * group;
}
constexpr int SelectedRadio(int group)
{
    return CCalOptionsPage::IDC_SELECTED_CHANNEL + 3 * group;
}

// The debug flag that offers the coupling choice for the offset tasks on any board.
constexpr std::uint32_t kDebugCouplingChoice = 0x200;

bool IsKindIn(std::int32_t kind, std::initializer_list<std::int32_t> kinds)
{
    for (const std::int32_t k : kinds)
        if (k == kind)
            return true;
    return false;
}

std::string RangeText(kvx::input_range_t range)
{
    std::ostringstream text;
    text << range;
    return text.str();
}

} // namespace

CCalOptionsPage::CCalOptionsPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalOptionsTitle), LoadResString(sid::CalOptionsSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    auto* grid = new QGridLayout;
    for (int group = 0; group < kGroups; ++group) {
        // A group takes two grid rows, the label above its radios and list. Impedances, group 2,
        // take rows 4 and 5.
        grid->addWidget(Add<QLabel>(kLabels[group]), 2 * group, 0, 1, 3);
        auto* radios = new QButtonGroup(this);
        auto* all = Add<QRadioButton>(AllRadio(group));
        auto* selected = Add<QRadioButton>(SelectedRadio(group));
        radios->addButton(all);
        radios->addButton(selected);
        grid->addWidget(all, 2 * group + 1, 0);
        grid->addWidget(selected, 2 * group + 1, 1);
        grid->addWidget(Add<QComboBox>(kLists[group]), 2 * group + 1, 2);
        // The group is captured by value because the handler runs long after the loop variable is
        // gone. The value passed is the new all-flag: 1 for all, 0 for selected.
        OnClicked(AllRadio(group), [this, group] { OnRadio(group, 1); });
        OnClicked(SelectedRadio(group), [this, group] { OnRadio(group, 0); });
    }
    grid->setColumnStretch(2, 1);
    top->addLayout(grid);
    top->addStretch(1);
    auto* more = new QHBoxLayout;
    more->addStretch(1);
    more->addWidget(Add<QPushButton>(IDC_MORE));
    top->addLayout(more);
    OnChanged(IDC_CHANNELS, [this] { ReadChannel(); });
    OnChanged(IDC_RANGES, [this] { ReadRange(); });
    OnChanged(IDC_COUPLINGS, [this] { ReadCoupling(); });
    OnChanged(IDC_IMPEDANCES, [this] { OnImpedanceChange(); });
    OnClicked(IDC_MORE, [this] { OnMore(); });
}

QComboBox* CCalOptionsPage::Combo(int id) const
{
    return Control<QComboBox>(id);
}

CBoard* CCalOptionsPage::MasterBoard() const
{
    const auto& system = CGlobal::Instance().m_boardSystem;
    return system ? system->GetMasterBoard() : nullptr;
}

void CCalOptionsPage::DoDataExchange(platform::DataExchange& dx)
{
    // The three lists are exchanged as positions. The impedance is left out because m_impedance
    // holds a driver id, which FillImpedanceList and OnImpedanceChange translate to and from a
    // list position.
    DDX_CBIndex(dx, IDC_CHANNELS, m_channelItem);
    DDX_CBIndex(dx, IDC_RANGES, m_rangeItem);
    DDX_CBIndex(dx, IDC_COUPLINGS, m_couplingItem);
}

void CCalOptionsPage::FillImpedanceList()
{
    // Clearing and refilling change the selection; blocked notifications keep OnImpedanceChange
    // from running on a half-filled list. Callers that need the result in m_impedance call
    // OnImpedanceChange afterwards.
    const NotifyBlocker quiet(*this);
    QComboBox* list = Combo(IDC_IMPEDANCES);
    list->clear();
    CBoard* board = MasterBoard();
    // Without a board the list stays empty, which FillRangeList then reports by throwing.
    if (!board)
        return;
    // Verifying and calibrating skip what the board does not allow to be calibrated.
    const bool allowedOnly = IsKindIn(m_sheet.State().taskKind,
                                      {CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_CALIBRATE_CHANNELS,
                                       CAL_TASK_VERIFY_CALIBRATION_DES, CAL_TASK_CALIBRATE_CHANNELS_DES});
    int selected = -1;
    for (const kvx::impedance_t impedance : kvx::valid_impedances()) {
        const auto id = static_cast<std::int32_t>(kvx::to_c(impedance));
        // An impedance is listed only if the board supports at least one input range with it; the
        // first match ends the search.
        bool hasRanges = false;
        for (const kvx::input_range_t range : kvx::valid_input_ranges())
            if (board->IsInputRangeIdSupported(static_cast<std::int32_t>(kvx::to_c(range)), id)) {
                hasRanges = true;
                break;
            }
        if (!hasRanges || (allowedOnly && !board->AllowsImpedance(id)))
            continue;
        // The driver id travels as item data, so skipped impedances do not disturb the link
        // between a row and its id.
        list->addItem(QString::fromStdString(FormatSiValue(kvx::impedance_ohms(impedance), "Ω")),
                      QVariant::fromValue(id));
        if (id == m_impedance)
            selected = list->count() - 1;
    }
    // When m_impedance is not listed, the last entry is selected: with three entries that is index
    // 2. The member itself is not changed here.
    if (list->count() > 0)
        list->setCurrentIndex(selected < 0 ? list->count() - 1 : selected);
}

void CCalOptionsPage::FillRangeList()
{
    const NotifyBlocker quiet(*this);
    QComboBox* impedances = Combo(IDC_IMPEDANCES);
    // Thrown before the range list is touched, so the old ranges are still in it; RefillRanges
    // clears them when it catches this.
    if (impedances->count() == 0)
        throw std::runtime_error("No impedance available");
    if (impedances->currentIndex() < 0)
        impedances->setCurrentIndex(0);
    const std::int32_t impedance = impedances->currentData().toInt();
    QComboBox* ranges = Combo(IDC_RANGES);
    ranges->clear();
    CBoard* board = MasterBoard();
    int selected = -1;
    for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
        const auto id = static_cast<std::int32_t>(kvx::to_c(range));
        if (!board || !board->IsInputRangeIdSupported(id, impedance))
            continue;
        ranges->addItem(QString::fromStdString(RangeText(range)),
                        QVariant::fromValue(static_cast<std::uint32_t>(id)));
        // m_rangeItem is a position in the filtered list, not a range id. With m_rangeItem 2, the
        // third supported range matches as it is added. If only two are supported nothing matches,
        // m_rangeItem becomes 0 and the first range is selected.
        if (ranges->count() - 1 == m_rangeItem)
            selected = m_rangeItem;
    }
    if (m_rangeItem >= ranges->count())
        m_rangeItem = 0;
    if (ranges->count() > 0)
        ranges->setCurrentIndex(selected < 0 ? 0 : selected);
}

void CCalOptionsPage::RefillRanges()
{
    try {
        FillRangeList();
    } catch (const std::runtime_error& e) {
        LogPrintf("[3240] Fill input range list failed -- %s", e.what());
        // The blocker in FillRangeList ended with the exception, so clearing the list needs one of
        // its own.
        const NotifyBlocker quiet(*this);
        Combo(IDC_RANGES)->clear();
    }
}

void CCalOptionsPage::ReadChannel()
{
    // Without a selected row the last channel read is kept, unlike ReadRange, which falls back to
    // 0.
    if (const auto* row = GetComboSelRow<std::string>(Combo(IDC_CHANNELS)))
        m_selectedChannel = row->m_id;
}

void CCalOptionsPage::ReadRange()
{
    // Nothing selected (a board without ranges): no range, which the confirm page shows as "?".
    const QComboBox* ranges = Combo(IDC_RANGES);
    m_selectedRange = ranges->currentIndex() < 0 ? 0u : ranges->currentData().toUInt();
}

void CCalOptionsPage::ReadCoupling()
{
    if (const auto* row = GetComboSelRow<std::string>(Combo(IDC_COUPLINGS)))
        m_selectedCoupling = row->m_id;
}

void CCalOptionsPage::OnImpedanceChange()
{
    const QComboBox* impedances = Combo(IDC_IMPEDANCES);
    // An empty list has no current entry; m_impedance then keeps its value, so the choice can be
    // found again when the list is next filled.
    if (impedances->currentIndex() < 0)
        return;
    m_impedance = impedances->currentData().toInt();
    if (m_allRanges != 0)
        return; // the list keeps the ranges it has
    // Refilling blocks notifications, so the range list's own handler does not run, and ReadRange
    // must be called explicitly afterwards.
    RefillRanges();
    // The confirm page and the run take the range of the new impedance at once.
    ReadRange();
}

void CCalOptionsPage::OnRadio(int group, std::int32_t value)
{
    // Table of the flags in group order, so one handler serves all eight radio buttons.
    std::int32_t* flags[kGroups] = {&m_allChannels, &m_allRanges, &m_allImpedances, &m_allCouplings};
    *flags[group] = value;
    EnableLists();
}

void CCalOptionsPage::CheckRadios()
{
    const std::int32_t flags[kGroups] = {m_allChannels, m_allRanges, m_allImpedances, m_allCouplings};
    // Blocked so that setting a button from its flag does not come back through OnRadio. Only the
    // button to be checked is set; the group's QButtonGroup clears the other.
    const NotifyBlocker quiet(*this);
    for (int group = 0; group < kGroups; ++group)
        Control<QRadioButton>(flags[group] ? AllRadio(group) : SelectedRadio(group))->setChecked(true);
}

void CCalOptionsPage::EnableLists()
{
    // A list can be used only while its group is set to a single selected entry.
    EnableItem(IDC_CHANNELS, m_allChannels == 0);
    EnableItem(IDC_IMPEDANCES, m_allImpedances == 0);
    EnableItem(IDC_RANGES, m_allRanges == 0);
    EnableItem(IDC_COUPLINGS, m_allCouplings == 0);
}

bool CCalOptionsPage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    // The impedances come first, because the range list is built for the impedance selected there.
    FillImpedanceList();
    RefillRanges();
    const CGlobal& global = CGlobal::Instance();
    FillComboTextsFirstN(Combo(IDC_CHANNELS), global.ChannelNameTable, CConfig::Instance().ChannelCount,
                         m_channelItem);
    FillComboTexts(Combo(IDC_COUPLINGS), global.CouplingTable, m_couplingItem);
    // Filling the lists leaves the selected values unread, so each one is read here once.
    // OnImpedanceChange may refill the ranges if a single range is chosen, and then reads the
    // range again itself.
    CheckRadios();
    ReadChannel();
    ReadRange();
    OnImpedanceChange();
    ReadCoupling();
    EnableLists();
    return true;
}

bool CCalOptionsPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    // The flags are public members that can change while the page is not shown, so radios and
    // selected values are brought up to date on each activation.
    CheckRadios();
    ReadChannel();
    ReadRange();
    OnImpedanceChange();
    ReadCoupling();
    const std::int32_t kind = m_sheet.State().taskKind;
    // The impedance list depends on the task kind and is rebuilt only when the kind differs from
    // the last activation. The rebuilt list may have fallen back to another impedance, so
    // OnImpedanceChange takes it over, along with its ranges if a single range is chosen.
    if (kind != m_lastKind) {
        FillImpedanceList();
        OnImpedanceChange();
        m_lastKind = kind;
    }
    // Must come before EnableLists: it can force m_allCouplings to 0, and the coupling list is
    // enabled from that flag.
    ShowGroups();
    Item(IDC_MORE)->setVisible(!m_sheet.IsBatch());
    EnableLists();
    return platform::PropertyPage::OnSetActive();
}

void CCalOptionsPage::ShowGroups()
{
    const CCalSheetState& state = m_sheet.State();
    const std::int32_t kind = state.taskKind;
    const int count = state.taskCount;
    CBoard* board = MasterBoard();
    const bool acCalibration = board && board->CalibratesAcCoupling();
    // The power-supply task measures no inputs: it does not count towards several tasks.
    const int inputTasks = count - (IsCalTaskSelected(state.taskMask, CAL_TASK_POWER_SUPPLY) ? 1 : 0);
    bool couplings = true;
    // With two or more input tasks the coupling group is shown whatever the kind. For a single one
    // the kind decides: kind 2 shows it on any board, kind 0 only if the board calibrates AC
    // coupling, kind 5 also when the debug flag is set, and kind 3 not at all.
    if (inputTasks <= 1) {
        if (IsKindIn(kind, {0, 1, 21, 22}))
            couplings = acCalibration;
        else if (IsKindIn(kind, {2, 7, 8, 9, 11, 15, 16, 17, 18, 25, 26, 27, 28, 30}))
            couplings = true;
        else if (IsKindIn(kind, {5, 6, 23, 24}))
            couplings = acCalibration || (CConfig::Instance().DebugFlags & kDebugCouplingChoice) != 0;
        else
            couplings = false;
    }
    for (const int id : {IDC_COUPLING_LABEL, IDC_ALL_COUPLINGS, IDC_SELECTED_COUPLING, IDC_COUPLINGS})
        Item(id)->setVisible(couplings);
    // Nulling the offset needs a chosen coupling on a board that calibrates DC coupling only.
    const bool dcOnlyNull =
        IsKindIn(kind, {CAL_TASK_NULL_OFFSET, CAL_TASK_NULL_OFFSET_DES}) && !acCalibration;
    // Choosing all couplings is possible with several tasks in any case. A single task needs the
    // group to be visible and must not be an offset null on a DC-only board.
    EnableItem(IDC_ALL_COUPLINGS, count >= 2 || (!dcOnlyNull && couplings));
    // The impedance group is hidden only when the capacitance task stands alone.
    const bool impedances = !(count <= 1 && kind == CAL_TASK_CAPACITANCE);
    for (const int id : {IDC_IMPEDANCE_LABEL, IDC_ALL_IMPEDANCES, IDC_SELECTED_IMPEDANCE, IDC_IMPEDANCES})
        Item(id)->setVisible(impedances);
    // The choice of all couplings is disabled in this case, so a flag still set from before has to
    // be cleared. With notifications blocked OnRadio does not run, so m_allCouplings is set by
    // hand to match the button.
    if (count == 1 && dcOnlyNull) {
        const NotifyBlocker quiet(*this);
        Control<QRadioButton>(IDC_SELECTED_COUPLING)->setChecked(true);
        m_allCouplings = 0;
    }
}

void CCalOptionsPage::OnMore()
{
    // Visible in basic mode only, where every task takes the general options.
    EditCalTaskOptions(CAL_TASK_VERIFY_CALIBRATION, this, nullptr);
}
