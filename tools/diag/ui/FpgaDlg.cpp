/*
 * Reads, writes and logs single board registers and controls a DMA channel through the driver.
 * OnInitDialog picks the register bases for the board type and fills the device list; a button
 * then takes the controls, gets a board handle and adds the base of the selected device to the
 * typed offset. Two devices are reached indirectly, through an address and a data register. With a
 * simulated system the handlers make no driver call and show neutral results instead. The board
 * count is taken once, when the dialog opens.
 */
#include "tools/diag/ui/FpgaDlg.h"

#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/HexEdit.h"
#include "core/ui/WindowPosition.h"
#include "platform/Messages.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "platform/ui/UiContext.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "tools/diag/RegisterAccess.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Register pairs for the indirect devices. OnRead and OnWrite pass the pair together with the
// typed offset, which here selects a location behind the pair and is not added to a base.
constexpr std::uint32_t kMultiportAddress = 18, kMultiportData = 17;
constexpr std::uint32_t kDspAddress = 54, kDspData = 55;
constexpr std::int32_t kPlxDmaChannel = 3;

// Returns its argument so that a field can be created, locked and placed in a layout in one
// expression.
QLineEdit* ReadOnlyEdit(QLineEdit* edit)
{
    edit->setReadOnly(true);
    return edit;
}

} // namespace

CFpgaDlg::CFpgaDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    m_systemId = static_cast<std::uint32_t>(CConfig::Instance().SystemId);

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "Board Id"
    auto* board = Add<QLineEdit>(IDC_BOARD);
    grid->addWidget(board, 0, 1);
    auto* boardSpin = Add<platform::SpinButton>(IDC_BOARD_SPIN);
    boardSpin->SetBuddy(board);
    grid->addWidget(boardSpin, 0, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 1, 0); // "Device"
    grid->addWidget(Add<QComboBox>(IDC_DEVICE), 1, 1, 1, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 2, 0); // "Offset"
    auto* offset = Add<CHexEdit>(IDC_OFFSET, IDC_OFFSET);
    offset->SetDigitWidth(10);
    grid->addWidget(offset, 2, 1);
    auto* offsetSpin = Add<platform::SpinButton>(IDC_OFFSET_SPIN);
    offsetSpin->SetBuddy(offset);
    grid->addWidget(offsetSpin, 2, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 3, 0); // "Value"
    grid->addWidget(Add<CHexEdit>(IDC_VALUE, IDC_VALUE), 3, 1, 1, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 4, 0); // "LSW (binary)"
    grid->addWidget(ReadOnlyEdit(Add<QLineEdit>(IDC_LSW)), 4, 1, 1, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 5, 0); // "MSW (binary)"
    grid->addWidget(ReadOnlyEdit(Add<QLineEdit>(IDC_MSW)), 5, 1, 1, 2);
    top->addLayout(grid);
    auto* access = new QHBoxLayout;
    for (int id : {IDC_READ, IDC_WRITE, IDC_LOG})
        access->addWidget(AddButton(id));
    top->addLayout(access);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "DMA"
    auto* dma = new QHBoxLayout;
    for (int id : {IDC_DMA_STATUS, IDC_DMA_ABORT, IDC_DMA_PAUSE, IDC_DMA_RESUME})
        dma->addWidget(AddButton(id));
    top->addLayout(dma);
    auto* result = new QHBoxLayout;
    result->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Result"
    result->addWidget(ReadOnlyEdit(Add<QLineEdit>(IDC_RESULT)));
    top->addLayout(result);
    top->addLayout(ButtonRow({platform::IDOK}));

    OnClicked(IDC_READ, [this] { OnRead(); });
    OnClicked(IDC_WRITE, [this] { OnWrite(); });
    OnClicked(IDC_LOG, [this] { OnLog(); });
    // The argument is the command number of OnDma: 0 status, 1 pause, 2 resume, 3 abort. It does
    // not follow the order of the buttons.
    OnClicked(IDC_DMA_STATUS, [this] { OnDma(0); });
    OnClicked(IDC_DMA_ABORT, [this] { OnDma(3); });
    OnClicked(IDC_DMA_PAUSE, [this] { OnDma(1); });
    OnClicked(IDC_DMA_RESUME, [this] { OnDma(2); });
    OnChanged(IDC_VALUE, [this] {
        if (isVisible())
            UpdateBinary();
    });
}

CFpgaDlg::~CFpgaDlg() = default;

// The value field is left out on purpose of the exchange: OnRead and OnWrite use its control
// directly.
void CFpgaDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_BOARD, BoardId);
    DDX_Text(dx, IDC_OFFSET, Offset);
    DDX_CBIndex(dx, IDC_DEVICE, DeviceIndex);
}

bool CFpgaDlg::OnInitDialog()
{
    CGlobal& global = CGlobal::Instance();
    bool pxi = false;
    CBoardFactory* factory = global.GetBoardFactory(CConfig::Instance().UseSimulator ? 1 : 0);
    // The board type decides where the register blocks start. The bases are added to the offset,
    // so offset 16 in BAR1 of a PCIe board is register 100016. A base of 0 for BAR1 or BAR2 means
    // that the board does not offer the block, and the list below omits it.
    if (factory && factory->IsPcieBoard(m_systemId, 1, pxi)) {
        m_cpldBase = 0x80000000u;
        m_bar1Base = 100000;
        m_bar2Base = 200000;
    } else {
        m_cpldBase = 0x40000;
        m_bar1Base = 0;
        m_bar2Base = 0;
    }
    m_bar0Base = 400000;

    const CBoardSystem* system = global.m_boardSystem.get();
    m_boardCount = system ? system->GetBoardCount() : 0;
    Control<platform::SpinButton>(IDC_OFFSET_SPIN)->SetRange(0, 0x7FFFFFFF);
    // The upper end is at least 1, so the range stays valid without a board; TakeControls still
    // refuses such an id.
    Control<platform::SpinButton>(IDC_BOARD_SPIN)->SetRange(1, std::max(m_boardCount, 1));

    QComboBox* devices = Control<QComboBox>(IDC_DEVICE);
    devices->clear();
    // SelectedDevice casts the list position to Device, so the names must stay in the order of
    // that enum.
    for (const char* name : {"FPGA", "CPLD", "Multiport", "DSP", "BAR0"})
        devices->addItem(name);
    if (m_bar1Base)
        devices->addItem("BAR1");
    if (m_bar2Base)
        devices->addItem("BAR2");
    // An index kept from a board with more devices may point past the end of this list; it falls
    // back to the FPGA. This has to come after the list is filled and before the base
    // initialization uses the index.
    if (DeviceIndex < 0 || DeviceIndex >= devices->count())
        DeviceIndex = Fpga;
    platform::Dialog::OnInitDialog();
    Control<CHexEdit>(IDC_VALUE)->SetDigitWidth(8);
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Maps the list position to a device. If BAR2 were listed without BAR1 it would take the position
// of BAR1, which the first test corrects; at present OnInitDialog sets both bases or neither.
CFpgaDlg::Device CFpgaDlg::SelectedDevice() const
{
    if (DeviceIndex == Bar1 && !m_bar1Base)
        return Bar2;
    return static_cast<Device>(DeviceIndex);
}

// False when there is no board system, so callers cannot take false as proof that a board exists.
bool CFpgaDlg::Simulated() const
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system && system->IsSimulated();
}

// Reads the fields and checks the board id, which counts from 1. With a board count of 0 no id
// passes, so reading, writing and DMA end here before any driver call.
bool CFpgaDlg::TakeControls()
{
    if (!UpdateData(true))
        return false;
    if (BoardId < 1 || BoardId > m_boardCount) {
        platform::AfxMessageBox(FormatResString(sid::EnterIntegerBetween, 1, m_boardCount), platform::MB_OK);
        if (QWidget* board = Item(IDC_BOARD))
            board->setFocus();
        return false;
    }
    return true;
}

// Gets the driver handle of a board, or null after writing a log line. The number only selects
// which message is logged, so the log tells the callers apart; a number without a case gets the
// 631 line.
void* CFpgaDlg::BoardHandle(int number, std::int32_t boardId) const
{
    void* handle = theDriverApi.GetBoardBySystemID(m_systemId, static_cast<std::uint32_t>(boardId));
    if (handle)
        return handle;
    const char* line = "[631] KorvelGetBoardBySystemID (%d, %d) returned invalid handle";
    switch (number) {
    case 633:
        line = "[633] KorvelGetBoardBySystemID (%d, %d) returned invalid handle";
        break;
    case 635:
        line = "[635] KorvelGetBoardBySystemID (%d, %d) returned invalid handle";
        break;
    case 636:
        line = "[636] KorvelGetBoardBySystemID (%d, %d) returned invalid handle";
        break;
    case 637:
        line = "[637] KorvelGetBoardBySystemID (%d, %d) returned invalid handle";
        break;
    case 638:
        line = "[638] KorvelGetBoardBySystemID (%d, %d) returned invalid handle";
        break;
    default:
        break;
    }
    LogPrintf(line, m_systemId, boardId);
    return handle;
}

void CFpgaDlg::OnRead()
{
    if (!TakeControls())
        return;
    auto* value = Control<CHexEdit>(IDC_VALUE);
    if (Simulated()) {
        // A simulated board has no registers to ask, so the read yields 0.
        value->SetValue(0);
        return;
    }
    void* board = BoardHandle(631, BoardId);
    if (!board)
        return;
    // The register helpers report failure by exception. SetValue is then skipped, and the field
    // keeps its earlier value while the reason goes to the log.
    try {
        std::uint32_t read = 0;
        switch (SelectedDevice()) {
        case Multiport:
            read = ReadIndirectRegister(board, kMultiportAddress, kMultiportData, Offset);
            break;
        case Dsp:
            read = ReadIndirectRegister(board, kDspAddress, kDspData, Offset);
            break;
        case Cpld:
            read = ReadDirectRegister(board, m_cpldBase + Offset);
            break;
        case Bar0:
            read = ReadDirectRegister(board, m_bar0Base + Offset);
            break;
        case Bar1:
            read = ReadDirectRegister(board, m_bar1Base + Offset);
            break;
        case Bar2:
            read = ReadDirectRegister(board, m_bar2Base + Offset);
            break;
        case Fpga:
        default:
            // FPGA registers have no base; the offset is the register number itself.
            read = ReadDirectRegister(board, Offset);
            break;
        }
        value->SetValue(read);
    } catch (const std::runtime_error& e) {
        LogPrintf("[632] %s\n", e.what());
    }
}

void CFpgaDlg::OnWrite()
{
    if (!TakeControls())
        return;
    // Nothing is written for a simulated board, and the field keeps what was typed.
    if (Simulated())
        return;
    void* board = BoardHandle(633, BoardId);
    if (!board)
        return;
    const std::uint32_t value = Control<CHexEdit>(IDC_VALUE)->GetValue();
    try {
        switch (SelectedDevice()) {
        case Multiport:
            WriteIndirectRegister(board, kMultiportAddress, kMultiportData, Offset, value);
            break;
        case Dsp:
            WriteIndirectRegister(board, kDspAddress, kDspData, Offset, value);
            break;
        case Cpld:
            WriteDirectRegister(board, m_cpldBase + Offset, value);
            break;
        case Bar0:
            WriteDirectRegister(board, m_bar0Base + Offset, value);
            break;
        case Bar1:
            WriteDirectRegister(board, m_bar1Base + Offset, value);
            break;
        case Bar2:
            WriteDirectRegister(board, m_bar2Base + Offset, value);
            break;
        case Fpga:
        default:
            WriteDirectRegister(board, Offset, value);
            break;
        }
    } catch (const std::runtime_error& e) {
        LogPrintf("[632] %s\n", e.what());
    }
}

// Dumps the block of the selected device, one log line per register and one column per board. It
// calls UpdateData and not TakeControls because it walks all boards, so the board id does not
// matter, and neither does the typed offset.
void CFpgaDlg::OnLog()
{
    if (!UpdateData(true))
        return;
    const char* label = "FPGA";
    std::uint32_t first = 0;
    std::uint32_t rows = 64;
    switch (SelectedDevice()) {
    case Cpld:
        label = "CPLD";
        first = m_cpldBase;
        rows = 16;
        break;
    case Bar0:
        label = "BAR0";
        first = m_bar0Base;
        break;
    case Bar1:
        label = "BAR1";
        first = m_bar1Base;
        rows = 4096;
        break;
    case Bar2:
        label = "BAR2";
        first = m_bar2Base;
        rows = 4096;
        break;
    // The multiport and DSP selections end up here too and log FPGA registers 0 to 63.
    default: // the indirect blocks dump the FPGA registers
        break;
    }
    const bool simulated = Simulated();
    LogPrintf("--> Begin System %d %s Registers", m_systemId, label);
    bool failed = false;
    for (std::uint32_t r = 0; r < rows && !failed; ++r) {
        // The number in brackets counts from the start of the block, not from register 0. With two
        // boards a line reads like " [0003]  0000001A 00000000".
        std::string line = platform::Format(" [%04lu] ", static_cast<unsigned long>(r));
        for (std::int32_t j = 1; j <= m_boardCount; ++j) {
            std::uint32_t value = 0;
            if (!simulated) {
                void* board = BoardHandle(631, j);
                if (!board) {
                    // The break leaves only the loop over the boards; the flag also ends the loop
                    // over the rows and keeps the incomplete line out of the log.
                    failed = true;
                    break;
                }
                const std::uint32_t reg = first + r;
                // The driver is called directly here, so failure arrives as a return code and not
                // as an exception. In a simulated system the call is skipped and each column shows
                // 00000000.
                const std::uint32_t rc = theDriverApi.ReadRegister(board, reg, &value);
                if (rc != CDriverApi::kApiSuccess) {
                    LogPrintf("[632] KorvelReadRegister (0x%p, %u, 0x%p, uPassword) failed -- %u", board, reg,
                              static_cast<void*>(&value), rc);
                    failed = true;
                    break;
                }
            }
            line += platform::Format(" %08X", value);
        }
        if (!failed)
            LogPrintf("%s", line);
    }
    // After a failure the log has no end line and the log view is not opened.
    if (failed)
        return;
    LogPrintf("<-- End System %d %s Registers", m_systemId, label);
    // Posted and not sent, so the main window handles the command after this handler has returned.
    platform::PostMessage(platform::MainWindowHandle(), platform::WM_COMMAND, cmd::ViewLogFile, 0);
}

// Runs one DMA command, which must be 0 to 3 because it indexes kNumbers. Command 0 asks for the
// status, and the others go to the driver unchanged as the control code: Abort is 3 and logs under
// 638.
void CFpgaDlg::OnDma(int command)
{
    if (!TakeControls())
        return;
    // Stays at success for a simulated system, so the result field then shows the driver's text
    // for success.
    std::uint32_t rc = CDriverApi::kApiSuccess;
    if (!Simulated()) {
        static constexpr int kNumbers[] = {635, 636, 637, 638}; // Status, Pause, Resume, Abort
        void* board = BoardHandle(kNumbers[command], BoardId);
        if (!board)
            return;
        rc = command == 0 ? theDriverApi.PlxDmaStatus(board, kPlxDmaChannel)
                          : theDriverApi.PlxDmaControl(board, kPlxDmaChannel, command);
    }
    SetItemText(IDC_RESULT, theDriverApi.ErrorToText(rc));
}

void CFpgaDlg::UpdateBinary()
{
    const std::string text = ItemText(IDC_VALUE);
    // An empty field clears both halves instead of showing the zeros of a value nobody entered.
    if (text.empty()) {
        SetItemText(IDC_MSW, "");
        SetItemText(IDC_LSW, "");
        return;
    }
    const std::string binary = BinaryWordText(Control<CHexEdit>(IDC_VALUE)->GetValue());
    // The first 19 characters are the high word, the character at index 19 is the gap, and the low
    // word starts at 20. The text must have at least 20 characters, since substr throws when its
    // start lies past the end.
    SetItemText(IDC_MSW, binary.substr(0, 19));
    SetItemText(IDC_LSW, binary.substr(20));
}

void CFpgaDlg::Close(int result)
{
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

// Closes without reading the fields, so an invalid offset or board id does not hold the dialog
// open.
void CFpgaDlg::OnOK()
{
    Close(platform::IDOK);
}

void CFpgaDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
