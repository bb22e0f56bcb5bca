/*
 * Runs the coprocessor tool window: it shows the identity of the loaded image, downloads a new
 * one, pulses the reset and moves single registers or whole maps. Button handlers first take over
 * the fields where they need them, then get the board handle through EnsureBoardHandle, and reach
 * coprocessor registers through ReadCpfRegister and WriteCpfRegister, which also serve the
 * simulated case. The handle belongs to the board in BoardIndex and is dropped whenever that
 * changes. Map transfers share one progress window and pump messages as they go, so other handlers
 * can run in the middle of them.
 */
#include "tools/diag/ui/CoprocDlg.h"

#include "acquisition/StateMachine.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/FileException.h"
#include "core/FolderHelpers.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/HexEdit.h"
#include "core/ui/ProgressWnd.h"
#include "core/ui/WindowPosition.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/Utf.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/WaitCursor.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "tools/diag/CpfBuildDate.h"
#include "tools/diag/CpfImageCheck.h"
#include "tools/diag/RegisterMapFile.h"
#include "tools/diag/ui/CpfRegDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Hands back the same widget, so that the call can be nested in addWidget.
QLineEdit* ReadOnlyEdit(QLineEdit* edit)
{
    edit->setReadOnly(true);
    return edit;
}

// Builds pairs of text and pattern separated by bars, with a double bar at the end; the second
// pair lets the user see all files.
std::string Filter(std::uint32_t textId, const char* pattern)
{
    return LoadResString(textId) + "|" + pattern + "|" + LoadResString(sid::AllFilesFilter) + "|*.*||";
}

std::string VersionText(std::uint32_t high, std::uint32_t low)
{
    return platform::Format("%u.%u", high, low);
}

} // namespace

CCoprocDlg::CCoprocDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "Board ID"
    grid->addWidget(Add<QComboBox>(IDC_BOARD), 0, 1, 1, 2);
    int row = 1;
    for (int id : {IDC_VERSION, IDC_FRAMEWORK, IDC_TIMESTAMP, IDC_USER_VERSION, IDC_USER_SIGNATURE}) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        grid->addWidget(ReadOnlyEdit(Add<QLineEdit>(id)), row, 1, 1, 2);
        ++row;
    }
    top->addLayout(grid);
    auto* image = new QHBoxLayout;
    image->addWidget(AddButton(IDC_DOWNLOAD));
    image->addWidget(AddButton(IDC_RESET));
    top->addLayout(image);
    auto* registers = new QGridLayout;
    registers->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "Address"
    auto* address = Add<QLineEdit>(IDC_ADDRESS);
    registers->addWidget(address, 0, 1);
    auto* spin = Add<platform::SpinButton>(IDC_ADDRESS_SPIN);
    spin->SetBuddy(address);
    registers->addWidget(spin, 0, 2);
    registers->addWidget(Add<QLabel>(platform::IDC_STATIC), 1, 0); // "Value"
    registers->addWidget(Add<CHexEdit>(IDC_VALUE, IDC_VALUE), 1, 1, 1, 2);
    registers->addWidget(AddButton(IDC_READ), 2, 1);
    registers->addWidget(AddButton(IDC_WRITE), 2, 2);
    top->addLayout(registers);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Register map"
    auto* maps = new QHBoxLayout;
    for (int id : {IDC_SAVE, IDC_LOAD, IDC_VIEW})
        maps->addWidget(AddButton(id));
    top->addLayout(maps);
    top->addLayout(ButtonRow({platform::IDOK}));

    // The handlers are connected after all the controls have been created.
    OnChanged(IDC_BOARD, [this] { OnBoardChange(); });
    OnClicked(IDC_DOWNLOAD, [this] { OnDownload(); });
    OnClicked(IDC_RESET, [this] { OnReset(); });
    OnClicked(IDC_READ, [this] { OnRead(); });
    OnClicked(IDC_WRITE, [this] { OnWrite(); });
    OnClicked(IDC_SAVE, [this] { OnSave(); });
    OnClicked(IDC_LOAD, [this] { OnLoad(); });
    OnClicked(IDC_VIEW, [this] { OnView(); });
}

CCoprocDlg::~CCoprocDlg() = default;

std::uint32_t CCoprocDlg::SystemId() const
{
    return static_cast<std::uint32_t>(CConfig::Instance().SystemId);
}

// The register value is not exchanged here: OnRead and OnWrite go to the hex field directly. An
// address above 16383 fails the range check, and handlers that call UpdateData(true) then stop
// before doing anything.
void CCoprocDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_BOARD, BoardIndex);
    DDX_Text(dx, IDC_ADDRESS, Address);
    DDV_MinMaxUInt(dx, Address, 0, kRegisterCount - 1);
}

bool CCoprocDlg::OnInitDialog()
{
    // A negative board count is treated as no boards, which leaves the list empty.
    const int count = std::max(CConfig::Instance().BoardCount, 0);
    {
        QComboBox* boards = Control<QComboBox>(IDC_BOARD);
        // Filling the list changes its current index, and without the blocker that would run
        // OnBoardChange before the dialog is set up.
        const QSignalBlocker quiet(boards);
        boards->clear();
        for (int b = 1; b <= count; ++b)
            boards->addItem(QString::number(b));
    }
    // An index left over from a larger system falls back to the first board. This comes before the
    // base class's OnInitDialog, so that call already finds the corrected value.
    if (BoardIndex < 0 || BoardIndex >= count)
        BoardIndex = 0;
    CHtmlHelpDialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_ADDRESS_SPIN)->SetRange(0, static_cast<int>(kRegisterCount - 1));
    Control<CHexEdit>(IDC_VALUE)->SetDigitWidth(8);
    RestoreWindowPosition(this, m_pWindowPos);
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // Must be settled before RefreshFpgaInfo, since the handle and register methods choose between
    // the driver and m_simRegisters by this flag.
    m_simulated = system && system->IsSimulated();
    if (m_simulated)
        m_simRegisters.assign(kRegisterCount, 0);
    // The result is not used: the window opens even when the board cannot be read.
    RefreshFpgaInfo();
    return true;
}

void CCoprocDlg::OnBoardChange()
{
    const int index = Control<QComboBox>(IDC_BOARD)->currentIndex();
    // The combo box reports -1 when nothing is selected. Choosing the current board again keeps
    // its handle.
    if (index < 0 || index == BoardIndex)
        return;
    // The old handle belongs to the previous board; clearing it makes EnsureBoardHandle ask for
    // the new one during the refresh.
    m_board = nullptr;
    BoardIndex = index;
    RefreshFpgaInfo();
}

// Changes the board from code, where OnBoardChange does it for the user. The combo box is updated
// with its signals blocked, so the refresh runs once, at the end.
void CCoprocDlg::SelectBoard(int index)
{
    if (index == BoardIndex)
        return;
    BoardIndex = index;
    m_board = nullptr;
    {
        QComboBox* boards = Control<QComboBox>(IDC_BOARD);
        const QSignalBlocker quiet(boards);
        boards->setCurrentIndex(index);
    }
    RefreshFpgaInfo();
}

// Fetches the handle on first use and keeps it until the board changes. On a simulated system it
// returns true while m_board stays null, so code that passes m_board to the driver must test
// m_simulated as well.
bool CCoprocDlg::EnsureBoardHandle()
{
    if (m_simulated || m_board)
        return true;
    // The list index counts from 0, the driver's board number from 1: index 0 is board 1.
    const auto board = static_cast<std::uint32_t>(BoardIndex + 1);
    m_board = theDriverApi.GetBoardBySystemID(SystemId(), board);
    if (!m_board) {
        LogPrintf("[1195] KorvelGetBoardBySystemID (%u, %u) failed", SystemId(), board);
        return false;
    }
    return true;
}

// Does not fetch the handle itself, so callers go through EnsureBoardHandle first. In the
// simulated case an address beyond the array reads as 0 and still succeeds.
bool CCoprocDlg::ReadCpfRegister(std::uint32_t address, std::uint32_t& value)
{
    if (m_simulated) {
        value = address < m_simRegisters.size() ? m_simRegisters[address] : 0;
        return true;
    }
    if (!m_board) {
        LogPrintf("[1196] Board handle is NULL");
        return false;
    }
    const std::uint32_t rc = theDriverApi.CoprocessorRegisterRead(m_board, address, &value);
    if (rc != CDriverApi::kApiSuccess) {
        LogPrintf("[1197] KorvelCoprocessorRegisterRead (%u) failed -- %s", address,
                  theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

// Needs the handle beforehand, as ReadCpfRegister does. In the simulated case a write beyond the
// array is dropped and still reported as done.
bool CCoprocDlg::WriteCpfRegister(std::uint32_t address, std::uint32_t value)
{
    if (m_simulated) {
        if (address < m_simRegisters.size())
            m_simRegisters[address] = value;
        return true;
    }
    if (!m_board) {
        LogPrintf("[1198] Board handle is NULL");
        return false;
    }
    const std::uint32_t rc = theDriverApi.CoprocessorRegisterWrite(m_board, address, value);
    if (rc != CDriverApi::kApiSuccess) {
        LogPrintf("[1199] KorvelCoprocessorRegisterWrite (%u, %u) failed -- %s", address, value,
                  theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

bool CCoprocDlg::RefreshFpgaInfo()
{
    if (m_simulated) {
        SetItemText(IDC_VERSION, "0.0");
        SetItemText(IDC_FRAMEWORK, LoadResString(sid::SingleClockDomain));
        SetItemText(IDC_TIMESTAMP, CCpfBuildDate::Now().Text());
        SetItemText(IDC_USER_VERSION, "0.0");
        SetItemText(IDC_USER_SIGNATURE, "00000000");
        return true;
    }
    if (!EnsureBoardHandle())
        return false;
    // All five registers are read before the first field is set, so a read that fails midway
    // cannot leave a mix of old and new values on display.
    std::uint32_t values[5] = {};
    const std::uint32_t registers[5] = {1, 2, 3, 32, 33};
    for (int i = 0; i < 5; ++i)
        if (!ReadCpfRegister(registers[i], values[i]))
            return false;
    const std::uint32_t version = values[0], info = values[1], stamp = values[2], signature = values[3],
                        user = values[4];
    // The two low bytes are the major and minor number: 0x0203 shows as "2.3".
    SetItemText(IDC_VERSION, VersionText((version >> 8) & 0xFF, version & 0xFF));
    // The upper half of this register selects the clock text, and a value without a text is shown
    // as four hex digits. The whole register also goes into the build date below.
    const std::uint32_t framework = info >> 16;
    if (framework == 0)
        SetItemText(IDC_FRAMEWORK, LoadResString(sid::SingleClockDomain));
    else if (framework == 1 || framework == 0x8000)
        SetItemText(IDC_FRAMEWORK, LoadResString(sid::MultipleClockDomains));
    else
        SetItemText(IDC_FRAMEWORK, platform::Format("%04X", framework));
    SetItemText(IDC_TIMESTAMP, CCpfBuildDate::FromRegisters(info, stamp).Text());
    // Here each number takes 16 bits, unlike the version above: 0x00010002 shows as "1.2".
    SetItemText(IDC_USER_VERSION, VersionText(user >> 16, user & 0xFFFF));
    SetItemText(IDC_USER_SIGNATURE, platform::Format("%08X", signature));
    return true;
}

void CCoprocDlg::OnDownload()
{
    // Brings BoardIndex up to date, which the type check below relies on.
    if (!UpdateData(true))
        return;
    CConfig& config = CConfig::Instance();
    const std::optional<std::string> chosen =
        platform::GetOpenFilePath(this, LoadResString(sid::SelectCoprocessorFile), config.FpgaDataDir,
                                  Filter(sid::FpgaFilesFilter, "*.rbf;"));
    if (!chosen)
        return;
    config.FpgaDataDir = FolderOf(*chosen);
    m_imagePath = *chosen;
    // The check only warns; the user's No on a device mismatch alone stops the download.
    bool has = false;
    int type = 0;
    CBoardFactory* factory = CGlobal::Instance().GetBoardFactory(config.UseSimulator ? 1 : 0);
    // With no factory, a failed query or no coprocessor reported, the check is skipped and the
    // download goes ahead.
    if (factory &&
        factory->GetCoprocessorType(SystemId(), static_cast<std::uint32_t>(BoardIndex + 1), has, type) &&
        has) {
        const CCpfImageCheck check = CCpfImageCheck::Run(type, m_imagePath);
        if (check.ask && platform::AfxMessageBox(
                             FormatResMessage(sid::CpfDeviceMismatch, check.boardDevice, check.fileDevice),
                             platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES) {
            // Forgets the refused file, so that a later call to Download cannot pick it up.
            m_imagePath.clear();
            return;
        }
    }
    Download();
}

// Works in two passes when a run is active. The first asks the engine to stop, notes in m_resume
// that the run must go on later, and returns with m_imagePath kept; the second, called after the
// stop, does the download. Without a run, a single pass does it all.
void CCoprocDlg::Download()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    if (CStateMachine* engine = system ? system->GetEngine() : nullptr;
        engine && engine->Running.load() != 0) {
        m_resume = 1;
        engine->Stop(cmd::ToolsCoprocessor.first, 0);
        return;
    }
    // Taken into a local and cleared at once, so that the next download does not resume a run it
    // never stopped.
    const std::int32_t resume = m_resume;
    m_resume = 0;
    {
        const platform::WaitCursor wait;
        bool ok = false;
        std::string error;
        if (!EnsureBoardHandle()) {
            error = theDriverApi.ErrorToText(CDriverApi::kApiInvalidHandle);
        } else if (m_simulated) {
            // Stands in for the time a real download takes; no driver is called and the file is
            // not opened.
            platform::Sleep(1000);
            ok = true;
        } else {
            // Kept in a named variable because the driver gets a pointer into it, which must stay
            // valid during the call.
            const std::u16string path = platform::Utf8ToUtf16(m_imagePath);
            const std::uint32_t dma = CConfig::Instance().FgpaEnableDma ? 1 : 0;
            const std::uint32_t rc = theDriverApi.CoprocessorDownload(m_board, path.c_str(), dma);
            ok = rc == CDriverApi::kApiSuccess;
            if (!ok)
                error = theDriverApi.ErrorToText(rc);
        }
        // Runs after a failure too, so the fields are read again from whatever the coprocessor now
        // holds.
        RefreshFpgaInfo();
        // Depends on the earlier stop and not on the download's success, so a failed download also
        // lets the run go on. It is sent ahead of the message box, which would otherwise hold up
        // the run until the user closes it.
        if (resume)
            platform::SendMessage(platform::MainWindowHandle(), CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED,
                                  cmd::ConfigurePlugins, 0);
        if (ok)
            platform::AfxMessageBox(LoadResString(sid::FpgaDownloadComplete),
                                    platform::MB_OK | platform::MB_ICONINFORMATION);
        else
            platform::AfxMessageBox(LoadResString(sid::CpfDownloadFailed) + " -- " + error,
                                    platform::MB_OK | platform::MB_ICONWARNING);
    }
    m_imagePath.clear();
}

void CCoprocDlg::OnReset()
{
    // No is the default button, so pressing Enter by habit does not reset the coprocessor.
    if (platform::AfxMessageBox(LoadResString(sid::ResetCoprocessorPrompt),
                                platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) !=
        platform::IDYES)
        return;
    if (!EnsureBoardHandle() || m_simulated) // a simulated board has no reset pin to pulse
        return;
    const bool steps[] = {false, true, false}; // bit 2 cleared, set, cleared, 1 ms apart
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (i > 0)
            platform::Sleep(1);
        std::uint32_t value = 0;
        // The register is read again for each step, so its other bits are written back as they are
        // at that moment.
        if (theDriverApi.ReadRegister(m_board, kResetRegister, &value) != CDriverApi::kApiSuccess)
            return;
        value = steps[i] ? value | kResetBit : value & ~kResetBit;
        if (theDriverApi.WriteRegister(m_board, kResetRegister, value) != CDriverApi::kApiSuccess)
            return;
    }
}

// The address has passed the range check in UpdateData by the time it is used. If the read fails,
// the value field keeps what it showed.
void CCoprocDlg::OnRead()
{
    if (!UpdateData(true) || !EnsureBoardHandle())
        return;
    std::uint32_t value = 0;
    if (ReadCpfRegister(Address, value))
        Control<CHexEdit>(IDC_VALUE)->SetValue(value);
}

void CCoprocDlg::OnWrite()
{
    if (!UpdateData(true) || !EnsureBoardHandle())
        return;
    WriteCpfRegister(Address, Control<CHexEdit>(IDC_VALUE)->GetValue());
}

// The range equals the number of entries, so callers advance the bar by one StepIt for each. The
// window lives in m_progress until the caller's guard clears it.
void CCoprocDlg::StartProgress(std::uint32_t textId, int count)
{
    m_progress = std::make_unique<CProgressWnd>(this, "KorvelDSO", 1);
    m_progress->SetText(LoadResString(textId));
    m_progress->SetRange(0, count, 0, 1);
    m_progress->SetPos(0);
    m_progress->ShowModal("KorvelDSO");
    m_progress->PumpMessages();
}

// Needs a progress window, so it may be called only between StartProgress and the end of the
// transfer.
bool CCoprocDlg::PumpCancelled()
{
    m_progress->PumpMessages();
    // A reopen of the system or the end of the program closes the tool meanwhile: its board
    // handle is gone with the system.
    return m_progress->Cancelled() || !IsOpen();
}

// Fills the map with every register in address order, so an entry's position equals its address.
// On a false result the map may hold just the first part. If cancelled is still false then, the
// board handle could not be had.
bool CCoprocDlg::ReadAllRegisters(CRegisterMap& map, bool& cancelled)
{
    cancelled = false;
    if (!EnsureBoardHandle())
        return false;
    StartProgress(sid::ReadingRegisterValues, static_cast<int>(kRegisterCount));
    // Removes the progress window on every way out of the function, which also makes Progress()
    // return null again.
    const struct Done
    {
        std::unique_ptr<CProgressWnd>& progress;
        ~Done() { progress.reset(); }
    } done{m_progress};
    map.clear();
    map.reserve(kRegisterCount);
    for (std::uint32_t address = 0; address < kRegisterCount; ++address) {
        m_progress->StepIt();
        std::uint32_t value = 0;
        // Pumping comes first: if the window was closed meanwhile, the short-circuit keeps the
        // read from using the board handle.
        if (PumpCancelled() || !ReadCpfRegister(address, value)) {
            cancelled = true;
            return false;
        }
        map.push_back({address, value});
    }
    return true;
}

// Writes the entries in map order, waiting at the pauses. Nothing is rolled back: registers
// written before a cancel or a failure keep their new values. A failed write leaves cancelled
// false, which makes OnLoad report it, while a cancel stays silent.
bool CCoprocDlg::WriteRegisterMap(const CRegisterMap& map, bool& cancelled)
{
    cancelled = false;
    if (!EnsureBoardHandle())
        return false;
    StartProgress(sid::WritingRegisterValues, static_cast<int>(map.size()));
    const struct Done
    {
        std::unique_ptr<CProgressWnd>& progress;
        ~Done() { progress.reset(); }
    } done{m_progress};
    for (const CAddressValue& entry : map) {
        m_progress->StepIt();
        if (PumpCancelled()) {
            cancelled = true;
            return false;
        }
        if (entry.IsPause()) {
            // Elapsed ticks, so that a pause across the 32-bit wrap still lasts its time.
            const std::uint32_t start = platform::GetTickCount();
            // An entry of 50 waits until 50 ms have passed. Messages are pumped about every
            // millisecond, so even the longest pause can be cancelled at once.
            while (platform::GetTickCount() - start < entry.value) {
                if (PumpCancelled()) {
                    cancelled = true;
                    return false;
                }
                platform::Sleep(1);
            }
        } else if (!WriteCpfRegister(entry.address, entry.value)) {
            return false;
        }
    }
    return true;
}

// Turns the file exception into a message box and false. Malformed content also gives false but
// shows no box here, since the parser has logged it.
bool CCoprocDlg::ReadRegisterMapFile(const std::filesystem::path& path, CRegisterMap& map)
{
    try {
        return cpfmap::ReadMapFile(path, map);
    } catch (const CFileException& e) {
        platform::AfxMessageBox(e.ErrorMessage(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
}

bool CCoprocDlg::WriteRegisterMapFile(const CRegisterMap& map, const std::filesystem::path& path)
{
    try {
        cpfmap::WriteMapFile(map, path);
        return true;
    } catch (const CFileException& e) {
        platform::AfxMessageBox(e.ErrorMessage(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
}

// Ends in one of three ways: the saved file is opened, the user is told of success or failure, or
// a cancel returns silently.
void CCoprocDlg::OnSave()
{
    CConfig& config = CConfig::Instance();
    const std::optional<std::string> chosen =
        platform::GetSaveFilePath(this, LoadResString(sid::WriteCpfMapFile), config.CpfDataDir,
                                  Filter(sid::CpfMapFilesFilter, "*.txt;"), "txt");
    if (!chosen)
        return;
    config.CpfDataDir = FolderOf(*chosen);
    CRegisterMap map;
    bool cancelled = false;
    if (ReadAllRegisters(map, cancelled)) {
        if (WriteRegisterMapFile(map, *chosen)) {
            // The opened file itself shows that saving worked, so the message appears only when no
            // program could open it.
            if (!platform::OpenLocalFile(*chosen)) {
                LogPrintf("[1224] ShellExecute failed %u -- %s", 0u, *chosen + ": no program opens it");
                platform::AfxMessageBox(LoadResString(sid::SaveCpfRegistersDone),
                                        platform::MB_OK | platform::MB_ICONINFORMATION);
            }
            return;
        }
    } else if (cancelled) {
        return;
    }
    // Reached when the board handle could not be had or the file could not be written.
    platform::AfxMessageBox(LoadResString(sid::SaveCpfRegistersFailed),
                            platform::MB_OK | platform::MB_ICONWARNING);
}

void CCoprocDlg::OnLoad()
{
    if (!UpdateData(true))
        return;
    CConfig& config = CConfig::Instance();
    const std::optional<std::string> chosen =
        platform::GetOpenFilePath(this, LoadResString(sid::ReadCpfMapFile), config.CpfDataDir,
                                  Filter(sid::CpfMapFilesFilter, "*.txt;"));
    if (!chosen)
        return;
    config.CpfDataDir = FolderOf(*chosen);
    CRegisterMap map;
    bool cancelled = false;
    // The whole file is parsed before the first register is written, so a malformed register line
    // leaves the board as it was.
    if (ReadRegisterMapFile(*chosen, map) && WriteRegisterMap(map, cancelled)) {
        platform::AfxMessageBox(LoadResString(sid::LoadCpfRegistersDone),
                                platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    if (!cancelled)
        platform::AfxMessageBox(LoadResString(sid::LoadCpfRegistersFailed),
                                platform::MB_OK | platform::MB_ICONWARNING);
}

void CCoprocDlg::OnView()
{
    CRegisterMap map;
    bool cancelled = false;
    if (!ReadAllRegisters(map, cancelled) || cancelled)
        return;
    CCpfRegDlg viewer(this);
    // The viewer gets a pointer to the local map, which stays valid because DoModal returns only
    // after the viewer has closed.
    viewer.m_pMap = &map;
    viewer.DoModal();
}

void CCoprocDlg::Close(int result)
{
    // The position is saved first, while the window is still there to be measured.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

// An invalid address keeps the window open, whereas OnCancel closes it without looking at the
// fields.
void CCoprocDlg::OnOK()
{
    if (UpdateData(true))
        Close(platform::IDOK);
}

void CCoprocDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
