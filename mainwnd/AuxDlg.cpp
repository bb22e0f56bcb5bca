/*
 * Edits the auxiliary I/O settings of one board at a time and writes them to that board's settings
 * record. LoadBoard copies a record into the members and controls, the handlers keep direction and
 * modes current, and UpdateControls greys out what does not apply and enables Apply while
 * IsModified sees a difference. Apply validates the input, writes the record and rearms the board.
 * Changing the board goes through OnSelchangeBoard, which settles pending edits before loading the
 * next record, so m_loadedBoard must keep naming the board whose values are on show.
 */
#include "mainwnd/AuxDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/HtmlHelpDialog.h"
#include "core/ui/ToolSelection.h"
#include "core/ui/WindowPosition.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/RadioGroup.h"
#include "mainwnd/ToolBoards.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// A radio's id minus IDC_OUT_TRIGGER is its output mode, so the distances between these ids must
// not change. The array order is just the order on screen.
constexpr int kOutputRadios[] = {
    CAuxDlg::IDC_OUT_TRIGGER,     CAuxDlg::IDC_OUT_PACER, CAuxDlg::IDC_OUT_BUSY,  CAuxDlg::IDC_OUT_CLOCK_32,
    CAuxDlg::IDC_OUT_ALMOST_DONE, CAuxDlg::IDC_OUT_AUX,   CAuxDlg::IDC_OUT_SERIAL};
// The constructor walks this range by its first and last id, while enabling and checking use the
// array; the assertion ties the two ends together.
constexpr int kInputRadios[] = {1759, 1760, 1761, 1762, 1763, 1764, 1765, 1766};
static_assert(kInputRadios[0] == CAuxDlg::IDC_IN_TRIGGER_ENABLE && kInputRadios[7] == CAuxDlg::IDC_IN_LAST);

CBoardSystem* System()
{
    return CGlobal::Instance().m_boardSystem.get();
}

// The input radio of an input mode (the odd modes 1 .. 15), 0 for none.
int InputRadioOf(int mode)
{
    // Reverses the formula in the click handlers. Mode 7 gives 1759 + 3 = 1762, and clicking 1762
    // gives 2 * 3 + 1 = 7; an even mode such as 4 has no radio.
    return mode >= 1 && mode <= 15 && mode % 2 == 1 ? CAuxDlg::IDC_IN_TRIGGER_ENABLE + (mode - 1) / 2 : 0;
}

} // namespace

CAuxDlg::CAuxDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* head = new QHBoxLayout;
    auto* boardLabel = Add<QLabel>(platform::IDC_STATIC); // "&Board ID"
    head->addWidget(boardLabel);
    head->addWidget(Add<QComboBox>(IDC_BOARD));
    boardLabel->setBuddy(Item(IDC_BOARD));
    head->addStretch();

    auto* direction = Add<QGroupBox>(platform::IDC_STATIC); // "Direction"
    auto* directionRow = new QHBoxLayout(direction);
    directionRow->addWidget(Add<QRadioButton>(IDC_OUTPUT));
    directionRow->addWidget(Add<QRadioButton>(IDC_INPUT));

    auto* output = Add<QGroupBox>(IDC_OUTPUT_GROUP);
    auto* outputGrid = new QGridLayout(output);
    int row = 0;
    for (const int id : kOutputRadios)
        outputGrid->addWidget(Add<QRadioButton>(id), row++, 0, 1, 3);
    outputGrid->addWidget(Add<QCheckBox>(IDC_TRIGGER_ENABLE_OUT), row++, 0, 1, 3);
    auto* dividerLabel = Add<QLabel>(IDC_DIVIDER_LABEL);
    outputGrid->addWidget(dividerLabel, row, 0);
    auto* divider = Add<QLineEdit>(IDC_DIVIDER);
    dividerLabel->setBuddy(divider);
    outputGrid->addWidget(divider, row, 1);
    auto* spin = Add<platform::SpinButton>(IDC_DIVIDER_SPIN);
    spin->SetBuddy(divider);
    outputGrid->addWidget(spin, row++, 2);
    outputGrid->addWidget(Add<QCheckBox>(IDC_DISABLE_RESET), row, 0, 1, 3);

    auto* input = Add<QGroupBox>(IDC_INPUT_GROUP);
    auto* inputGrid = new QGridLayout(input);
    row = 0;
    for (int id = IDC_IN_TRIGGER_ENABLE; id <= IDC_IN_LAST; ++id)
        inputGrid->addWidget(Add<QRadioButton>(id), row++, 0, 1, 2);
    auto* edgeLabel = Add<QLabel>(IDC_EDGE_LABEL);
    inputGrid->addWidget(edgeLabel, row, 0);
    inputGrid->addWidget(Add<QComboBox>(IDC_EDGE), row, 1);
    edgeLabel->setBuddy(Item(IDC_EDGE));

    auto* signals_ = new QHBoxLayout;
    signals_->addWidget(output);
    signals_->addWidget(input);
    auto* top = new QVBoxLayout(this);
    top->addLayout(head);
    top->addWidget(direction);
    top->addLayout(signals_);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    const auto update = [this] { UpdateControls(); };
    // Direction and the two modes have no entry in the data exchange, so these handlers must store
    // them before refreshing, as IsModified compares the members.
    OnClicked(IDC_OUTPUT, [this] {
        Direction = 0;
        UpdateControls();
    });
    OnClicked(IDC_INPUT, [this] {
        Direction = 1;
        UpdateControls();
    });
    for (const int id : kOutputRadios)
        OnClicked(id, [this, id] {
            OutputMode = id - IDC_OUT_TRIGGER;
            UpdateControls();
        });
    for (int id = IDC_IN_TRIGGER_ENABLE; id <= IDC_IN_LAST; ++id)
        OnClicked(id, [this, id] {
            InputMode = 2 * (id - IDC_IN_TRIGGER_ENABLE) + 1;
            UpdateControls();
        });
    OnChanged(IDC_EDGE, update);
    OnClicked(IDC_TRIGGER_ENABLE_OUT, update);
    OnClicked(IDC_DISABLE_RESET, update);
    // Text that arrives while the dialog is still hidden is not a user's edit, so it triggers no
    // refresh.
    OnChanged(IDC_DIVIDER, [this] {
        if (isVisible())
            UpdateControls();
    });
    OnChanged(IDC_BOARD, [this] { OnSelchangeBoard(); });
    OnClicked(IDC_APPLY, [this] { Apply(BoardIndex); });
}

CAuxDlg::~CAuxDlg() = default;

bool CAuxDlg::Checked(int id) const
{
    // The cast yields null for anything but a radio button, and the id is then taken to be a check
    // box.
    if (const auto* radio = qobject_cast<const QRadioButton*>(Item(id)))
        return radio->isChecked();
    return Control<QCheckBox>(id)->isChecked();
}

void CAuxDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_BOARD, BoardIndex);
    DDX_CBIndex(dx, IDC_EDGE, EdgePosition);
    DDX_Text(dx, IDC_DIVIDER, Divider);
    // Has to follow the line that reads Divider, since it tests the value just transferred. A
    // refused divider makes UpdateData fail, which stops Apply before it touches the record.
    DDV_MinMaxInt(dx, Divider, 1, 2147483647);
    DDX_Check(dx, IDC_TRIGGER_ENABLE_OUT, EnableTriggerEnable);
    DDX_Check(dx, IDC_DISABLE_RESET, DisableReset);
}

bool CAuxDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_DIVIDER_SPIN)->SetRange(1, 2147483647);
    auto* boards = Control<QComboBox>(IDC_BOARD);
    {
        // Keeps the filling of the list from running OnSelchangeBoard before a board has been
        // loaded. Entries show the index plus one, so index 2 reads as 3.
        const NotifyBlocker quiet(*this);
        boards->clear();
        const int count = SettingsBoardCount();
        for (int b = 1; b <= count; ++b)
            boards->addItem(QString::number(b));
        // The opener may hand in an index that no longer fits the number of boards; it then falls
        // back to the first.
        if (BoardIndex < 0 || BoardIndex >= count)
            BoardIndex = 0;
        boards->setCurrentIndex(BoardIndex);
    }
    LoadBoard(BoardIndex);
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

bool CAuxDlg::OnHelpInfo()
{
    // 0x20000 is the base that MFC help contexts add to a dialog's resource id.
    OpenHelpTopic(0x20000u + IDD);
    return true;
}

void CAuxDlg::LoadBoard(int b)
{
    // Held for the whole load, so that handlers do not compare half-filled controls with the
    // record; the one refresh comes at the end.
    const NotifyBlocker quiet(*this);
    std::string caption = TemplateText(0);
    if (SettingsBoardCount() > 1)
        caption = FormatBoardResString(sid::ConfigureBoardAux, b);
    setWindowTitle(QString::fromStdString(caption));

    const CBoardConfig& record = BoardSettingsRecord(b);
    Direction = record.AuxIoConfigureAsInput ? 1 : 0;
    // The stored output mode is a radio number with the trigger enable flag mixed in. The two are
    // split here and joined again in IsModified and Apply.
    OutputMode = record.AuxOutputMode & ~kTriggerEnableBit;
    EnableTriggerEnable = (record.AuxOutputMode & kTriggerEnableBit) != 0 ? 1 : 0;
    InputMode = record.AuxInputMode;
    EdgePosition = record.TrigEnableSlopeListItem ? 1 : 0;
    Divider = record.AuxOutputPacerDivider;
    DisableReset = record.AuxOutputDisablePacerReset ? 1 : 0;

    CBoard* master = OpenMasterBoard();
    m_triggerEnableSupported = master && master->SupportsTriggerEnable();
    EnableItem(IDC_INPUT, m_triggerEnableSupported);
    // A record set to input is shown as output on such a board. It then counts as modified once
    // the dialog is visible, and applying it stores output.
    if (!m_triggerEnableSupported)
        Direction = 0;

    CheckRadioInGroup(*this, {IDC_OUTPUT, IDC_INPUT}, Direction ? IDC_INPUT : IDC_OUTPUT);
    // A mode without a radio (4, or beyond 7) selects none.
    CheckRadioInGroup(*this, kOutputRadios, OutputMode == 4 ? 0 : IDC_OUT_TRIGGER + OutputMode);
    CheckRadioInGroup(*this, kInputRadios, InputRadioOf(InputMode));
    Control<QCheckBox>(IDC_TRIGGER_ENABLE_OUT)->setChecked(EnableTriggerEnable != 0);
    Control<QCheckBox>(IDC_DISABLE_RESET)->setChecked(DisableReset != 0);
    SetItemText(IDC_DIVIDER, std::to_string(Divider));
    FillComboTexts(Control<QComboBox>(IDC_EDGE), CGlobal::Instance().TriggerSlopeTable, EdgePosition);

    UpdateControls();
    // OnSelchangeBoard uses this to know which board the edits on screen belong to after the list
    // has already moved on.
    m_loadedBoard = b;
}

void CAuxDlg::UpdateControls()
{
    const bool out = Checked(IDC_OUTPUT);
    EnableItem(IDC_OUTPUT_GROUP, out);
    for (const int id : kOutputRadios)
        EnableItem(id, out);
    EnableItem(IDC_TRIGGER_ENABLE_OUT, out);
    // The divider and reset controls matter just for the pacer output, so they need both the
    // output direction and that radio.
    const bool pacer = out && Checked(IDC_OUT_PACER);
    for (const int id : {IDC_DIVIDER_LABEL, IDC_DIVIDER, IDC_DIVIDER_SPIN, IDC_DISABLE_RESET})
        EnableItem(id, pacer);
    const bool in = m_triggerEnableSupported && Checked(IDC_INPUT);
    EnableItem(IDC_INPUT_GROUP, in);
    for (const int id : kInputRadios)
        EnableItem(id, in);
    const bool edge = in && Checked(IDC_IN_TRIGGER_ENABLE);
    EnableItem(IDC_EDGE_LABEL, edge);
    EnableItem(IDC_EDGE, edge);
    EnableItem(IDC_APPLY, IsModified());
}

bool CAuxDlg::IsModified() const
{
    // Before the dialog is shown there are no user edits to report, so the first LoadBoard leaves
    // Apply disabled.
    if (!isVisible())
        return false;
    const CBoardConfig& record = BoardSettingsRecord(BoardIndex);
    bool ok = false;
    // Text that is not a number counts as 0 and so differs from a stored divider of 1 or more. OK
    // then calls Apply, whose range check refuses it, instead of closing silently.
    const int divider = QString::fromStdString(ItemText(IDC_DIVIDER)).trimmed().toInt(&ok);
    const int outputMode = OutputMode + (Checked(IDC_TRIGGER_ENABLE_OUT) ? kTriggerEnableBit : 0);
    return Direction != (record.AuxIoConfigureAsInput ? 1 : 0) || InputMode != record.AuxInputMode ||
           outputMode != record.AuxOutputMode || (ok ? divider : 0) != record.AuxOutputPacerDivider ||
           Checked(IDC_DISABLE_RESET) != record.AuxOutputDisablePacerReset ||
           Control<QComboBox>(IDC_EDGE)->currentIndex() != (record.TrigEnableSlopeListItem ? 1 : 0);
}

// The board is a parameter because UpdateData overwrites BoardIndex with the list's current row.
// When a board change is being confirmed, that row is already the new board, while the edits
// belong to the old one.
bool CAuxDlg::Apply(int b)
{
    if (!UpdateData(true))
        return false;
    CBoardConfig& record = BoardSettingsRecord(b);
    record.AuxIoConfigureAsInput = Direction != 0;
    record.AuxInputMode = InputMode;
    // Adding works like setting the flag, because LoadBoard removed it from OutputMode and the
    // radios supply plain mode numbers.
    record.AuxOutputMode = OutputMode + (EnableTriggerEnable ? kTriggerEnableBit : 0);
    record.TrigEnableSlopeListItem = EdgePosition != 0;
    record.AuxOutputPacerDivider = Divider;
    record.AuxOutputDisablePacerReset = DisableReset != 0;
    if (b >= CBoardSystem::kMaxBoards)
        throw std::invalid_argument("board index");
    CBoardSystem* system = System();
    // Runs after the record is complete. The board is null when there is no board system, so
    // RearmBoard has to cope with that.
    RearmBoard(system ? system->GetBoard(b) : nullptr, kRearmTrigger);
    EnableItem(IDC_APPLY, false);
    // Apply may have held the focus when it was disabled, so the focus moves to OK.
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
    return true;
}

void CAuxDlg::OnSelchangeBoard()
{
    auto* boards = Control<QComboBox>(IDC_BOARD);
    // BoardIndex still names the old board here, so IsModified compares with the right record. If
    // the change is not confirmed, neither BoardIndex nor the loaded values are replaced.
    if (!ConfirmToolSelection(boards, m_loadedBoard, IsModified(), sid::ApplyBoardAuxChanges,
                              [this](int board) { return Apply(board); }))
        return;
    BoardIndex = boards->currentIndex();
    LoadBoard(BoardIndex);
    boards->setFocus();
}

void CAuxDlg::SelectBoard(int board)
{
    // Passes OnSelchangeBoard along so that a selection made from code can take the same path,
    // with its question about unsaved edits, as one made in the list.
    SelectToolEntry(Control<QComboBox>(IDC_BOARD), board, BoardIndex, [this] { OnSelchangeBoard(); });
}

void CAuxDlg::Close(int result)
{
    // Saved before the dialog ends, for OK and Cancel alike; OnInitDialog restores from the same
    // object.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

void CAuxDlg::OnOK()
{
    // Unchanged settings close without rearming the board. If Apply refuses the input, the dialog
    // stays open for correction.
    if (IsModified() && !Apply(BoardIndex))
        return;
    Close(platform::IDOK);
}

void CAuxDlg::OnCancel()
{
    // Drops edits not yet applied; whatever Apply wrote earlier stays in the records.
    Close(platform::IDCANCEL);
}
