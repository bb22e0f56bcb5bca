/*
 * Shows the task kinds the master board can perform as a list that can be checked and reordered,
 * and keeps the choice as bit masks with one bit per kind. FillTaskList walks the configured
 * order, filters it and stores each kind as item data, from which the handlers recover it, since
 * dragging changes row numbers. Check changes reach m_selectedMask at once, but the row order is
 * written to the config only when the page is left. After settings are loaded or reset, the mask
 * is replaced before the list is refilled, because the check marks are drawn from it.
 */
#include "calibration/wizard/ui/CalModeBatchPage.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "calibration/wizard/ui/CalOptionsDialogs.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/DragCheckListBox.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/Electrical.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace {

// Null when there is no board system. IsKindListed then rejects every kind, so the list stays
// empty.
CBoard* MasterBoard()
{
    const auto& system = CGlobal::Instance().m_boardSystem;
    return system ? system->GetMasterBoard() : nullptr;
}

// Succeeds at the first type for which the board reports a range; the range itself is discarded,
// as only its existence matters.
bool HasExtClockRange(CBoard& board, std::initializer_list<std::int32_t> types)
{
    for (const std::int32_t type : types) {
        double minimum = 0, maximum = 0;
        bool integers = false;
        if (board.GetExtClockRangeByType(type, minimum, maximum, integers))
            return true;
    }
    return false;
}

constexpr std::int32_t kDcCoupling = 2;
constexpr std::int32_t kImpedance1MOhm = 1;

} // namespace

CCalModeBatchPage::CCalModeBatchPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalBatchTitle), LoadResString(sid::CalBatchSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    auto* row = new QHBoxLayout;
    auto* list = Add<CDragCheckListBox>(IDC_TASKS, IDC_TASKS);
    row->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    for (const int id :
         {IDC_CONFIGURE, IDC_REPORT, IDC_SELECT_ALL, IDC_CLEAR_ALL, IDC_LOAD, IDC_SAVE, IDC_RESET})
        buttons->addWidget(Add<QPushButton>(id));
    buttons->addStretch(1);
    row->addLayout(buttons);
    top->addLayout(row, 1);
    OnClicked(IDC_CONFIGURE, [this] { OnConfigure(); });
    OnClicked(IDC_REPORT, [this] { OnReport(); });
    OnClicked(IDC_SELECT_ALL, [this] { OnSelectAll(true); });
    OnClicked(IDC_CLEAR_ALL, [this] { OnSelectAll(false); });
    OnClicked(IDC_LOAD, [this] { OnLoad(); });
    OnClicked(IDC_SAVE, [this] { OnSave(); });
    OnClicked(IDC_RESET, [this] { OnResetSettings(); });
    // Both codes can share one handler because OnSelChange compares the check mark with the mask,
    // so merely moving the selection changes nothing.
    connect(list, &CDragCheckListBox::Command, this, [this](int, int code) {
        if (code == CDragCheckListBox::kSelChange || code == CDragCheckListBox::kCheckChange)
            RunHandler([this] { OnSelChange(); });
    });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { RunHandler([this] { OnConfigure(); }); });
}

CDragCheckListBox* CCalModeBatchPage::TaskList() const
{
    return Control<CDragCheckListBox>(IDC_TASKS);
}

std::string CCalModeBatchPage::TaskLabel(std::int32_t kind)
{
    // Only these five kinds have wording of their own for the list; the rest use the general task
    // name.
    switch (kind) {
    case CAL_TASK_VERIFY_CALIBRATION:
        return LoadResString(sid::CalListVerify);
    case CAL_TASK_CALIBRATE_CHANNELS:
        return LoadResString(sid::CalListCalibrate);
    case CAL_TASK_FREQUENCY_RESPONSE:
        return LoadResString(sid::CalListFrequencyResponse);
    case CAL_TASK_IMPEDANCE:
        return LoadResString(sid::CalListImpedance);
    case CAL_TASK_CAPACITANCE:
        return LoadResString(sid::CalListCapacitance);
    default:
        return GetCalTaskName(kind);
    }
}

bool CCalModeBatchPage::IsKindListed(CBoard* board, std::int32_t kind)
{
    // Bad kinds must be stopped before the switch, whose default branch would list them.
    if (!board || kind < 0 || kind >= kCalTaskCount)
        return false;
    const auto type = static_cast<kvx::board_type_t>(board->GetBoardType());
    // The capability queries are lambdas so that they run only for the kinds that depend on them.
    const auto dualEdge = [&] {
        return kvu::supports_dual_edge_sampling(type, board->GetBoardOptions(), board->GetBoardRevision());
    };
    const auto dcCoupling = [&] {
        return kvu::coupling_supported(type, static_cast<kvx::coupling_t>(kDcCoupling),
                                       board->GetBoardRevision());
    };
    switch (kind) {
    case 3:
        return dcCoupling();
    case 4:
        // Needs DC coupling and also at least one input range that the board supports at this
        // impedance.
        if (!dcCoupling())
            return false;
        for (const kvx::input_range_t range : kvx::valid_input_ranges())
            if (board->IsInputRangeIdSupported(static_cast<std::int32_t>(range), kImpedance1MOhm))
                return true;
        return false;
    case 9:
        return HasExtClockRange(*board, {2, 2, 5, 6});
    case 10:
        return HasExtClockRange(*board, {4});
    case 11:
        return HasExtClockRange(*board, {7});
    case 14:
        return board->GetPsuSensorDeviceCount() > 0;
    case 15:
        return board->HasPllInternalClock();
    case 16:
        return board->HasPllInternalClock() && dualEdge();
    case 17:
        // All three conditions must hold, whereas kind 11 needs only the type 7 clock range.
        return dualEdge() && board->HasVariableRatePll() && HasExtClockRange(*board, {7});
    case 18:
        return dualEdge() && HasExtClockRange(*board, {2, 2, 5, 6});
    case 20:
        return board->HasAuxIo();
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        return dualEdge();
    // These two kinds stay hidden whatever the board can do.
    case 27:
    case 28:
        return false;
    case 29:
        // The limit is inclusive: a board with a maximum of exactly 2e9 Hz gets this kind, one
        // with 1.8e9 does not.
        return board->GetMaxRateHz() >= 2e9;
    default:
        return true; // 0, 1, 2, 5, 6, 7, 8, 12, 13, 19, 30
    }
}

bool CCalModeBatchPage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    FillTaskList();
    return true;
}

void CCalModeBatchPage::FillTaskList()
{
    // Held until the function returns, so that adding and checking rows does not run OnSelChange
    // on a half-built list.
    const NotifyBlocker quiet(*this);
    CDragCheckListBox* list = TaskList();
    list->clear();
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard* board = MasterBoard();
    int shown = -1;
    for (std::int32_t position = 0; position < kCalTaskCount; ++position) {
        const std::int32_t kind = cal.GetTaskOrderItem(position);
        const std::string label = TaskLabel(kind);
        if (label.empty() || !IsKindListed(board, kind)) {
            // A hidden kind also loses its selection, otherwise a loaded mask could keep a task
            // that the user can neither see nor uncheck. For example, a mask that selects kind 20
            // loses that bit on a board without auxiliary I/O.
            m_selectedMask &= ~CalTaskBit(kind);
            m_listedMask &= ~CalTaskBit(kind);
            continue;
        }
        m_listedMask |= CalTaskBit(kind);
        const int index = list->AddString(QString::fromStdString(" " + label));
        list->SetItemData(index, static_cast<std::uint64_t>(kind));
        const bool checked = IsCalTaskSelected(m_selectedMask, kind);
        list->SetCheck(index, checked ? 1 : 0);
        // The first checked row becomes the current one. If none is checked, row 0 is highlighted
        // and m_currentKind keeps its earlier value.
        if (checked && shown < 0) {
            shown = index;
            m_currentKind = kind;
        }
    }
    if (list->count() > 0) {
        list->setCurrentRow(shown < 0 ? 0 : shown);
        list->scrollToItem(list->currentItem());
    }
}

std::int32_t CCalModeBatchPage::SelectedKind() const
{
    const CDragCheckListBox* list = TaskList();
    const int index = list->currentRow();
    if (index < 0 || index >= list->count())
        return -1;
    const std::uint64_t data = list->GetItemData(index);
    // The comparison is unsigned, so a negative number stored as item data would appear huge and
    // also give -1.
    return data < static_cast<std::uint64_t>(kCalTaskCount) ? static_cast<std::int32_t>(data) : -1;
}

void CCalModeBatchPage::OnSelChange()
{
    const std::int32_t kind = SelectedKind();
    if (kind < 0)
        return;
    const CDragCheckListBox* list = TaskList();
    const bool checked = list->GetCheck(list->currentRow()) != 0;
    const bool selected = IsCalTaskSelected(m_selectedMask, kind);
    if (checked && !selected) {
        m_selectedMask |= CalTaskBit(kind);
        m_currentKind = kind;
    } else if (!checked && selected) {
        m_selectedMask &= ~CalTaskBit(kind);
        // When a kind is unchecked, the first row still checked supplies the current kind. With 5,
        // 0 and 7 checked in that order, unchecking 5 makes 0 current; if nothing remains checked,
        // m_currentKind is unchanged.
        for (int i = 0; i < list->count(); ++i) {
            if (list->GetCheck(i) != 0) {
                m_currentKind = static_cast<std::int32_t>(list->GetItemData(i));
                break;
            }
        }
    }
}

void CCalModeBatchPage::OnSelectAll(bool check)
{
    CDragCheckListBox* list = TaskList();
    // With notifications held back, OnSelChange does not update the mask, so the loop changes the
    // check mark and the mask bit together.
    const NotifyBlocker quiet(*this);
    for (int i = 0; i < list->count(); ++i) {
        const std::uint64_t data = list->GetItemData(i);
        if (data >= static_cast<std::uint64_t>(kCalTaskCount))
            continue;
        const auto kind = static_cast<std::int32_t>(data);
        // Only checking is limited to listed kinds; clearing applies to each row that holds a
        // valid kind.
        if (check && !IsCalTaskSelected(m_listedMask, kind))
            continue;
        list->SetCheck(i, check ? 1 : 0);
        if (check)
            m_selectedMask |= CalTaskBit(kind);
        else
            m_selectedMask &= ~CalTaskBit(kind);
    }
}

bool CCalModeBatchPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}

bool CCalModeBatchPage::OnKillActive()
{
    CDragCheckListBox* list = TaskList();
    // Returning false keeps the user on this page, so the wizard cannot move on with an empty
    // selection.
    if (m_selectedMask == 0) {
        platform::AfxMessageBox(LoadResString(sid::CalSelectTaskPrompt), platform::MB_OK);
        list->setFocus();
        return false;
    }
    // The listed kinds take the list's order in the positions they held; the others stay.
    std::vector<std::int32_t>& order = CCalConfig::Instance().TaskOrder;
    // Marks the slots of the listed kinds as free. For example, with the order 0, 5, 2, 7 and kind
    // 5 not listed, the slots become -1, 5, -1, -1; if the rows now read 7, 0, 2, the result is 7,
    // 5, 0, 2.
    for (std::int32_t& kind : order)
        if (IsCalTaskSelected(m_listedMask, kind))
            kind = -1;
    std::size_t next = 0;
    for (int i = 0; i < list->count(); ++i) {
        // A slot just filled no longer holds -1, so the next pass steps over it. The bound is
        // tested first, which keeps the read inside the vector.
        while (next < order.size() && order[next] != -1)
            ++next;
        if (next == order.size())
            break;
        order[next] = static_cast<std::int32_t>(list->GetItemData(i));
    }
    // Called after the new order is in the config, so the sheet does not work with the free-slot
    // marks.
    m_sheet.UpdateTaskMask();
    return platform::PropertyPage::OnKillActive();
}

void CCalModeBatchPage::OnConfigure()
{
    // Acts on the highlighted row, whether or not it is checked.
    EditCalTaskOptions(SelectedKind(), this, m_pluginList);
}

void CCalModeBatchPage::OnReport()
{
    EditCalReportOptions(SelectedKind(), this);
}

void CCalModeBatchPage::OnLoad()
{
    const CGlobal& global = CGlobal::Instance();
    const auto path = platform::GetOpenFilePath(this, LoadResString(sid::CalLoadSettingsTitle),
                                                global.m_calibrationSettingsFile.parent_path().string(),
                                                LoadResString(sid::CalSettingsFilter));
    if (!path)
        return;
    const std::filesystem::path chosen(*path);
    if (m_sheet.LoadSettings(&chosen)) {
        // Taken over before the refill, which draws the check marks from this mask.
        m_selectedMask = CCalConfig::Instance().TaskIds;
        FillTaskList();
        return;
    }
    platform::AfxMessageBox("Load calibration config file failed.", platform::MB_OK);
    // After a failed load the sheet reloads without a chosen path. TaskIds is not copied into the
    // mask on this branch, but the list is rebuilt because the order in the config may have
    // changed.
    m_sheet.LoadSettings(nullptr);
    FillTaskList();
}

void CCalModeBatchPage::OnSave()
{
    const CGlobal& global = CGlobal::Instance();
    const auto path = platform::GetSaveFilePath(this, LoadResString(sid::CalSaveSettingsTitle),
                                                global.m_calibrationSettingsFile.parent_path().string(),
                                                LoadResString(sid::CalSettingsFilter), "ini");
    if (!path)
        return;
    const std::filesystem::path chosen(*path);
    // Cleared so that an error left by an earlier call is not reported as the reason for a failed
    // save.
    errno = 0;
    if (m_sheet.SaveSettings(&chosen))
        platform::AfxMessageBox(FormatResString(sid::SavedFile, *path),
                                platform::MB_OK | platform::MB_ICONINFORMATION);
    else
        platform::AfxMessageBox(
            FormatResString(sid::SaveFileFailed, *path, ErrorText(static_cast<std::uint32_t>(errno))),
            platform::MB_OK | platform::MB_ICONWARNING);
}

void CCalModeBatchPage::OnResetSettings()
{
    if (platform::AfxMessageBox(LoadResString(sid::ResetAllSettingsPrompt),
                                platform::MB_ICONQUESTION | platform::MB_YESNO) != platform::IDYES)
        return;
    CCalConfig& cal = CCalConfig::Instance();
    cal.SetDefaults();
    // The page's own mask has to follow the defaults, since the refill below reads it and not the
    // config's TaskIds.
    m_selectedMask = cal.TaskIds;
    // A failed write or reload leaves the defaults in memory and the list as it was.
    if (cal.Write(CGlobal::Instance().m_calibrationSettingsFile) && m_sheet.LoadSettings(nullptr))
        FillTaskList();
}
