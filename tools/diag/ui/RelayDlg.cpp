/*
 * Edits a 16-bit relay mask and sends it to the chosen board. The hex field, the check boxes and
 * the Set, Clear and Invert buttons all change m_mask, and UpdateCheckBoxes then brings the boxes
 * and the Apply button into line. ApplyMask sends the mask and records it in m_appliedMask; Apply
 * is enabled only while the two differ. OnRun drives the same path in a timed test. Mask and delay
 * are read from the registry at initialisation and written back on closing.
 */
#include "tools/diag/ui/RelayDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/HexEdit.h"
#include "core/ui/ProgressWnd.h"
#include "core/ui/WindowPosition.h"
#include "platform/Format.h"
#include "platform/RegistryStore.h"
#include "platform/Tick.h"
#include "platform/WinParse.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"
#include "tools/diag/RelaySerial.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CRelayDlg::CRelayDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Board Id"
    auto* board = Add<QLineEdit>(IDC_BOARD);
    head->addWidget(board);
    auto* boardSpin = Add<platform::SpinButton>(IDC_BOARD_SPIN);
    boardSpin->SetBuddy(board);
    head->addWidget(boardSpin);
    head->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Mask"
    head->addWidget(Add<CHexEdit>(IDC_MASK, IDC_MASK));
    top->addLayout(head);
    auto* boxes = new QGridLayout;
    for (int bit = 0; bit < 16; ++bit) {
        auto* box = Add<QCheckBox>(Box(bit));
        box->setText(QString::number(bit));
        // Bit 0 sits at the right end of the upper row, as in a written binary number: bit 10 goes
        // to row 1, column 5.
        boxes->addWidget(box, bit / 8, 7 - bit % 8);
        OnClicked(Box(bit), [this, bit] {
            const bool on = Control<QCheckBox>(Box(bit))->isChecked();
            // With mask 0x0005, ticking bit 3 gives 0x000D and unticking bit 0 gives 0x0004.
            m_mask = on ? (m_mask | 1u << bit) : (m_mask & ~(1u << bit));
            ShowMask(m_mask);
        });
    }
    top->addLayout(boxes);
    auto* commands = new QHBoxLayout;
    for (int id : {IDC_SET_ALL, IDC_CLEAR_ALL, IDC_INVERT, IDC_APPLY})
        commands->addWidget(AddButton(id));
    top->addLayout(commands);
    auto* test = new QHBoxLayout;
    test->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Delay (ms)"
    auto* delay = Add<QLineEdit>(IDC_DELAY);
    test->addWidget(delay);
    auto* delaySpin = Add<platform::SpinButton>(IDC_DELAY_SPIN);
    delaySpin->SetBuddy(delay);
    test->addWidget(delaySpin);
    test->addWidget(AddButton(IDC_RUN));
    top->addLayout(test);
    top->addLayout(ButtonRow({platform::IDOK}));

    OnClicked(IDC_SET_ALL, [this] { ShowMask(0xFFFF); });
    OnClicked(IDC_CLEAR_ALL, [this] { ShowMask(0); });
    OnClicked(IDC_INVERT, [this] { ShowMask(m_mask ^ 0xFFFF); });
    // A successful apply disables the Apply button in UpdateCheckBoxes, so the focus moves on to
    // the closing button.
    OnClicked(IDC_APPLY, [this] {
        ApplyMask();
        UpdateCheckBoxes();
        if (QWidget* close = Item(platform::IDOK))
            close->setFocus();
    });
    OnClicked(IDC_RUN, [this] { OnRun(); });
    OnChanged(IDC_BOARD, [this] {
        // Changes made while the dialog is still being filled are not user input and must not
        // raise the range message.
        if (isVisible())
            OnBoardChanged();
    });
    OnChanged(IDC_MASK, [this] {
        if (!isVisible())
            return;
        const std::uint32_t mask = Control<CHexEdit>(IDC_MASK)->GetValue() & 0xFFFF;
        if (mask != m_mask)
            m_mask = mask;
        UpdateCheckBoxes();
    });
}

CRelayDlg::~CRelayDlg() = default;

void CRelayDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_BOARD, BoardId);
    DDX_Text(dx, IDC_DELAY, Delay_ms);
    DDV_MinMaxUInt(dx, Delay_ms, 1, 9999);
}

bool CRelayDlg::OnInitDialog()
{
    // Loaded before the base class initialises, so the stored delay is in place when the fields
    // are filled. A missing value leaves the member as it was.
    const platform::RegistryStore registry;
    if (const auto mask = registry.GetDword(kRegistryKey, "RelayMask"))
        m_mask = *mask & 0xFFFF;
    if (const auto delay = registry.GetDword(kRegistryKey, "Delay_ms"))
        Delay_ms = *delay;
    platform::Dialog::OnInitDialog();
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    m_boardCount = system ? system->GetBoardCount() : 0;
    // With no board system the count is 0; the lower bound of 1 keeps the range from running
    // backwards.
    Control<platform::SpinButton>(IDC_BOARD_SPIN)->SetRange(1, std::max(m_boardCount, 1));
    Control<platform::SpinButton>(IDC_DELAY_SPIN)->SetRange(1, 9999);
    RestoreWindowPosition(this, m_pWindowPos);
    Control<CHexEdit>(IDC_MASK)->SetDigitWidth(4);
    Control<CHexEdit>(IDC_MASK)->SetValue(m_mask);
    UpdateCheckBoxes();
    return true;
}

void CRelayDlg::ShowMask(std::uint32_t mask)
{
    m_mask = mask & 0xFFFF;
    {
        // Keeps the field's change handler from running for a value set by the program; the boxes
        // are refreshed once, below.
        NotifyBlocker blocker(*this);
        Control<CHexEdit>(IDC_MASK)->SetValue(m_mask);
    }
    UpdateCheckBoxes();
}

void CRelayDlg::OnBoardChanged()
{
    // A number out of range leaves BoardId unchanged and returns the focus to the field.
    const std::int32_t board = platform::ParseInt(ItemText(IDC_BOARD));
    if (board < 1 || board > m_boardCount) {
        platform::AfxMessageBox(FormatResString(sid::EnterIntegerBetween, 1, m_boardCount), platform::MB_OK);
        if (QWidget* edit = Item(IDC_BOARD))
            edit->setFocus();
        return;
    }
    BoardId = board;
}

void CRelayDlg::UpdateCheckBoxes()
{
    // Qt emits no clicked signal for setChecked, so the boxes' click handlers do not run again
    // from here.
    for (int bit = 0; bit < 16; ++bit)
        Control<QCheckBox>(Box(bit))->setChecked((m_mask >> bit & 1u) != 0);
    EnableItem(IDC_APPLY, m_appliedMask != static_cast<std::int64_t>(m_mask));
}

void CRelayDlg::ApplyMask()
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CBoard* board = system ? system->FindBoard(static_cast<std::uint32_t>(BoardId)) : nullptr;
    void* handle = board ? board->GetHandle() : nullptr;
    // Without a board handle the mask simply counts as applied, so the Apply button and the test
    // still work with no board.
    if (!handle) {
        m_appliedMask = m_mask;
        return;
    }
    // The board kind decides the route: a driver parameter or the serial transfer. On either one a
    // failure leaves m_appliedMask alone, so a mask not yet applied can be tried again.
    if (relay::UsesMaskParameter(theDriverApi.GetBoardKind(handle))) {
        const std::uint32_t rc = theDriverApi.SetParameterUL(handle, 0, relay::kMaskParameter, m_mask);
        if (rc != CDriverApi::kApiSuccess) {
            LogPrintf("[1239] KorvelSetParameterUL (0x%p, %d, 0x%08X, 0x%04X) failed -- %s", handle, 0,
                      relay::kMaskParameter, m_mask, theDriverApi.ErrorToText(rc));
            return;
        }
        m_appliedMask = m_mask;
        return;
    }
    if (relay::SendSerialMask(handle, static_cast<std::uint16_t>(m_mask)))
        m_appliedMask = m_mask;
}

// Waits Delay_ms while keeping the windows responsive; false means cancelled or closed. Needs
// m_progress, which exists only during OnRun.
bool CRelayDlg::WaitDelay()
{
    const std::uint32_t start = platform::GetTickCount();
    for (;;) {
        m_progress->PumpMessages();
        if (m_progress->Cancelled() || !IsOpen())
            return false;
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x00000010
        // it is 32 ms.
        if (platform::GetTickCount() - start >= Delay_ms)
            return true;
        platform::Sleep(1);
    }
}

// Toggles each relay bit in turn, 50 rounds of 16 steps. Every bit flips 50 times, so a complete
// run ends on the mask it began with, while a cancelled one keeps the mask it had reached. A delay
// of 100 ms makes the 800 steps last at least 80 seconds.
void CRelayDlg::OnRun()
{
    if (!UpdateData(true))
        return;
    m_progress = std::make_unique<CProgressWnd>(this, "Relay", 1);
    // Destroys the progress window on every way out, the early returns included.
    const struct Done
    {
        std::unique_ptr<CProgressWnd>& progress;
        ~Done() { progress.reset(); }
    } done{m_progress};
    m_progress->SetRange(0, 50, 0, 1);
    m_progress->ShowModal("Relay");
    for (int n = 1; n <= 50; ++n) {
        m_progress->SetText(platform::Format("Iteration %u ...", static_cast<unsigned>(n)));
        // Counts finished rounds: 0 during the first, 49 during the last.
        m_progress->SetPos(n - 1);
        m_progress->PumpMessages();
        // Pumping messages may have let the user cancel or close the dialog, so both are checked
        // before going on.
        if (m_progress->Cancelled() || !IsOpen())
            return;
        for (int bit = 0; bit < 16; ++bit) {
            if (!WaitDelay())
                return;
            // From mask 0 the first round gives 0x0001, 0x0003, 0x0007 and so on up to 0xFFFF; the
            // second clears the bits in the same order.
            ShowMask(m_mask ^ (1u << bit));
            ApplyMask();
            UpdateCheckBoxes();
        }
    }
}

// Stops at the first failure. The mask is written before the delay, so it may be stored alone.
bool CRelayDlg::SaveToRegistry()
{
    const platform::RegistryStore registry;
    if (const int rc = registry.CreateKey(kRegistryKey)) {
        LogPrintf("[735] RegCreateKeyEx failed -- %s", ErrorText(static_cast<std::uint32_t>(rc)));
        return false;
    }
    for (const auto& [name, value] : {std::pair{"RelayMask", m_mask}, std::pair{"Delay_ms", Delay_ms}}) {
        if (const int rc = registry.SetDword(kRegistryKey, name, value)) {
            LogPrintf("[736] RegSetValueEx failed -- %s", ErrorText(static_cast<std::uint32_t>(rc)));
            return false;
        }
    }
    return true;
}

void CRelayDlg::Close(int result)
{
    // The result is not needed: a failed save is logged and the dialog closes all the same.
    SaveToRegistry();
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

void CRelayDlg::OnOK()
{
    // A delay outside 1 to 9999 keeps the dialog open.
    if (UpdateData(true))
        Close(platform::IDOK);
}

void CRelayDlg::OnCancel()
{
    // Skips the transfer, so a delay typed but not yet taken over is dropped; the mask follows
    // each edit and is saved even here.
    Close(platform::IDCANCEL);
}
