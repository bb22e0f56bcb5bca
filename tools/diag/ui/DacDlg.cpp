/*
 * Edits one code per DAC row, sends codes to the chosen board and remembers them between openings.
 * The edit texts are the working state: WriteDac, UpdateButtons and SaveToRegistry parse them
 * afresh, while Codes is filled only by a data exchange. m_rows holds the row count and limits,
 * and must be set before texts are checked. m_lastWritten records what each row last sent, and
 * UpdateButtons compares against it, so it has to run after each write. Loading a file changes the
 * texts only; a Set button then sends them.
 */
#include "tools/diag/ui/DacDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/FileException.h"
#include "core/FolderHelpers.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/WindowPosition.h"
#include "platform/Format.h"
#include "platform/RegistryStore.h"
#include "platform/WinParse.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"
#include "tools/diag/DacDataFile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

namespace {

constexpr std::uint32_t kDacParameter = 0x10000021;
constexpr const char* kFilter = "DAC Data Files (*.txt)|*.txt;|All Files (*.*)|*.*||";

std::string ValueName(int row)
{
    return platform::Format("Dac%d", row);
}

} // namespace

CDacDlg::CDacDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    // -1 is below the lowest valid code, so no valid code equals it and each row starts as not yet
    // written.
    m_lastWritten.fill(-1);
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Board Id"
    auto* board = Add<QLineEdit>(IDC_BOARD);
    head->addWidget(board);
    auto* boardSpin = Add<platform::SpinButton>(IDC_BOARD_SPIN);
    boardSpin->SetBuddy(board);
    head->addWidget(boardSpin);
    head->addStretch();
    top->addLayout(head);

    auto* grid = new QGridLayout;
    // All kRows rows are built here, because the number of DACs is not known until OnInitDialog,
    // which disables the surplus. Control ids are computed from the row: row 3 has edit 1656, spin
    // 1657 and Set button 1703.
    for (int row = 0; row < kRows; ++row) {
        auto* label = new QLabel(QString::number(row), this);
        grid->addWidget(label, row, 0);
        auto* edit = Add<QLineEdit>(Edit(row));
        grid->addWidget(edit, row, 1);
        auto* spin = Add<platform::SpinButton>(Spin(row));
        spin->SetBuddy(edit);
        grid->addWidget(spin, row, 2);
        int column = 3;
        for (int id : {SetButton(row), MinButton(row), MaxButton(row), MidButton(row)})
            grid->addWidget(AddButton(id), row, column++);
        OnClicked(SetButton(row), [this, row] {
            WriteDac(row);
            UpdateButtons();
        });
        OnClicked(MinButton(row), [this, row] { SetRow(row, 0); });
        OnClicked(MaxButton(row), [this, row] { SetRow(row, m_rows.RowMax(row)); });
        OnClicked(MidButton(row), [this, row] { SetRow(row, m_rows.RowMid(row)); });
        OnChanged(Edit(row), [this] {
            // Texts set while the window is still hidden are ignored here. Otherwise filling the
            // rows during initialisation could raise range messages for rows that have no valid
            // text yet.
            if (isVisible())
                UpdateButtons();
        });
    }
    top->addLayout(grid);
    auto* all = new QHBoxLayout;
    for (int id : {IDC_SET_ALL, IDC_MIN_ALL, IDC_MAX_ALL, IDC_MID_ALL, IDC_LOAD, IDC_SAVE})
        all->addWidget(AddButton(id));
    top->addLayout(all);
    top->addLayout(ButtonRow({platform::IDOK}));

    OnClicked(IDC_SET_ALL, [this] { WriteAll(); });
    // Takes a function from row to code. It fills the edits of all present rows first and only
    // then writes them, so each WriteDac finds its final text. The click handlers may keep copies
    // of it, as it captures nothing but the dialog pointer.
    const auto fill = [this](auto code) {
        for (int row = 0; row < m_rows.dacCount; ++row)
            SetItemText(Edit(row), std::to_string(code(row)));
        WriteAll();
    };
    OnClicked(IDC_MIN_ALL, [fill] { fill([](int) { return 0; }); });
    OnClicked(IDC_MAX_ALL, [this, fill] { fill([this](int row) { return m_rows.RowMax(row); }); });
    OnClicked(IDC_MID_ALL, [this, fill] { fill([this](int row) { return m_rows.RowMid(row); }); });
    OnClicked(IDC_LOAD, [this] { OnLoad(); });
    OnClicked(IDC_SAVE, [this] { OnSave(); });
}

CDacDlg::~CDacDlg() = default;

void CDacDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_BOARD, BoardId);
    DDV_MinMaxInt(dx, BoardId, 1, 16);
    // Runs over all kRows rows, including those beyond dacCount, so the texts of unused rows must
    // pass the check as well.
    for (int row = 0; row < kRows; ++row) {
        auto& code = Codes[static_cast<std::size_t>(row)];
        DDX_Text(dx, Edit(row), code);
        DDV_MinMaxInt(dx, code, 0, m_rows.RowMax(row));
    }
}

std::int32_t CDacDlg::BoardCount() const
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // Without an open board system the count is 0, and WriteDac then refuses every board number.
    return system ? system->GetBoardCount() : 0;
}

bool CDacDlg::OnInitDialog()
{
    // The upper end is kept at 1 or more, so that the spin range stays valid when there are no
    // boards.
    Control<platform::SpinButton>(IDC_BOARD_SPIN)->SetRange(1, std::max(BoardCount(), 1));
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // The limits come from the master board and apply to whichever board number is entered. They
    // are set before the base class initialises, because DoDataExchange reads RowMax from m_rows.
    if (const CBoard* master = system ? system->GetMasterBoard() : nullptr)
        m_rows = CDacRows::FromBits(master->GetCalDacBits(), master->GetDacCount(), master->GetAltDacMask(),
                                    master->GetAltDacBits());
    else
        m_rows = CDacRows{};
    platform::Dialog::OnInitDialog();

    m_lastWritten.fill(-1);
    // Rows the board does not have get the text 0, which lets them pass the exchange, and their
    // controls are disabled.
    for (int row = m_rows.dacCount; row < kRows; ++row) {
        SetItemText(Edit(row), "0");
        for (int id : {Edit(row), Spin(row), SetButton(row), MinButton(row), MaxButton(row), MidButton(row)})
            EnableItem(id, false);
    }
    const platform::RegistryStore registry;
    for (int row = 0; row < m_rows.dacCount; ++row) {
        // A row without a stored value keeps its text. The limit is applied on unsigned values,
        // before any conversion to signed: with a row maximum of 4095, a stored 5000 or 0xFFFFFFFF
        // both become 4095.
        if (const auto stored = registry.GetDword(kRegistryKey, ValueName(row)))
            SetItemText(Edit(row), std::to_string(std::min(*stored, static_cast<std::uint32_t>(m_rows.RowMax(row)))));
    }
    RestoreWindowPosition(this, m_pWindowPos);
    for (int row = 0; row < m_rows.dacCount; ++row)
        Control<platform::SpinButton>(Spin(row))->SetRange(0, m_rows.RowMax(row));
    // The change handlers did nothing while the window was hidden, so the buttons are brought up
    // to date once here.
    UpdateButtons();
    return true;
}

void CDacDlg::AskRange(int focusId, std::int32_t low, std::int32_t high)
{
    platform::AfxMessageBox(FormatResString(sid::EnterIntegerBetween, low, high), platform::MB_OK);
    if (QWidget* edit = Item(focusId))
        edit->setFocus();
}

void CDacDlg::SetRow(int row, std::int32_t code)
{
    // The text goes in first because WriteDac takes the code from the edit. UpdateButtons comes
    // last because a write changes m_lastWritten without changing the text.
    SetItemText(Edit(row), std::to_string(code));
    WriteDac(row);
    UpdateButtons();
}

void CDacDlg::WriteAll()
{
    for (int row = 0; row < m_rows.dacCount; ++row)
        WriteDac(row);
    UpdateButtons();
}

// Checks the row, then the code, then the board number, and stops at the first failure. Each early
// return leaves m_lastWritten as it was, so a refused or failed code does not count as written.
void CDacDlg::WriteDac(int row)
{
    // While the window is hidden nothing is sent to a board.
    if (!isVisible())
        return;
    if (row < 0 || row >= m_rows.dacCount) {
        LogPrintf("[567] Invalid DAC address %d", row);
        return;
    }
    const std::int32_t rowMax = m_rows.RowMax(row);
    const std::optional<std::int32_t> code = ReadDacCode(ItemText(Edit(row)));
    if (!code || *code < 0 || *code > rowMax) {
        AskRange(Edit(row), 0, rowMax);
        return;
    }
    // The number is parsed from the edit, since BoardId is only as fresh as the last data
    // exchange.
    const std::int32_t boardId = platform::ParseInt(ItemText(IDC_BOARD));
    const std::int32_t boards = BoardCount();
    if (boardId < 1 || boardId > boards) {
        AskRange(IDC_BOARD, 1, boards);
        return;
    }
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    if (CBoard* board = system ? system->FindBoard(static_cast<std::uint32_t>(boardId)) : nullptr) {
        // A board without a driver handle skips the call, yet the code is still recorded below, so
        // the buttons behave as they do after a real write.
        if (void* handle = board->GetHandle()) {
            const std::uint32_t rc = theDriverApi.SetParameterUL(handle, static_cast<std::uint8_t>(row), kDacParameter,
                                                                 static_cast<std::uint32_t>(*code));
            if (rc != CDriverApi::kApiSuccess) {
                LogPrintf("[569] KorvelSetParameterUL (0x%p, %d, 0x%08X, %d) failed -- %s", handle, row, kDacParameter,
                          *code, theDriverApi.ErrorToText(rc));
                return;
            }
        }
    }
    m_lastWritten[static_cast<std::size_t>(row)] = *code;
    // Focus moves to the closing button before the callers run UpdateButtons, which may disable
    // the button just clicked.
    if (QWidget* close = Item(platform::IDOK))
        close->setFocus();
}

// Works through the rows from the top and stops at the first invalid text, so the user gets one
// message at most. The rows below keep their button states until the next call, and Set All then
// reflects only the rows above the invalid one.
void CDacDlg::UpdateButtons()
{
    bool anyChanged = false;
    for (int row = 0; row < m_rows.dacCount; ++row) {
        const std::int32_t rowMax = m_rows.RowMax(row);
        const std::optional<std::int32_t> code = ValidDacCode(ItemText(Edit(row)), rowMax);
        if (!code) {
            AskRange(Edit(row), 0, rowMax);
            break;
        }
        const DacRowButtons buttons = RowButtons(*code, LastWritten(row), rowMax, m_rows.RowMid(row));
        EnableItem(SetButton(row), buttons.set);
        EnableItem(MinButton(row), buttons.min);
        EnableItem(MaxButton(row), buttons.max);
        EnableItem(MidButton(row), buttons.mid);
        anyChanged = anyChanged || buttons.set;
    }
    EnableItem(IDC_SET_ALL, anyChanged);
}

// Stores each valid code under its row's name. It returns false at the first registry error;
// values written before that remain.
bool CDacDlg::SaveToRegistry()
{
    const platform::RegistryStore registry;
    if (const int rc = registry.CreateKey(kRegistryKey)) {
        LogPrintf("[737] RegCreateKeyEx failed -- %s", ErrorText(static_cast<std::uint32_t>(rc)));
        return false;
    }
    for (int row = 0; row < m_rows.dacCount; ++row) {
        const std::optional<std::int32_t> code = ValidDacCode(ItemText(Edit(row)), m_rows.RowMax(row));
        // An invalid text is passed over, so the value stored earlier for that row survives.
        if (!code)
            continue;
        if (const int rc = registry.SetDword(kRegistryKey, ValueName(row), static_cast<std::uint32_t>(*code))) {
            LogPrintf("[738] RegSetValueEx failed -- %s", ErrorText(static_cast<std::uint32_t>(rc)));
            return false;
        }
    }
    return true;
}

// Codes are collected in a local array and reach the edits only after the whole file has been
// accepted; a failed read changes no edit. Rows for which the file gave no code keep their text.
bool CDacDlg::ReadDacDataFile(const std::string& path, std::string& error)
{
    dacfile::Codes codes;
    try {
        if (!dacfile::ReadDacDataFile(path, m_rows, codes, error))
            return false;
    } catch (const CFileException& e) {
        platform::AfxMessageBox(e.ErrorMessage(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // The message has already been shown, so the text is cleared to keep OnLoad from appending
        // it again.
        error.clear();
        return false;
    }
    for (int row = 0; row < kRows; ++row) {
        if (const auto& code = codes[static_cast<std::size_t>(row)])
            SetItemText(Edit(row), std::to_string(*code));
    }
    return true;
}

void CDacDlg::OnLoad()
{
    CConfig& config = CConfig::Instance();
    const std::optional<std::string> chosen =
        platform::GetOpenFilePath(this, "Load DAC values from file", config.DacDataDir, kFilter);
    if (!chosen)
        return;
    // The folder is remembered before the file is read, so it is kept even when loading fails.
    config.DacDataDir = FolderOf(*chosen);
    std::string error;
    if (ReadDacDataFile(*chosen, error)) {
        platform::AfxMessageBox(platform::Format("Loaded DAC from file %s", *chosen),
                                platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    std::string text = platform::Format("Failed to load DAC from file %s", *chosen);
    if (!error.empty())
        text += "\n" + error;
    UpdateData(false);
    platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING);
}

void CDacDlg::OnSave()
{
    // Board number and codes must pass the exchange before the file dialog appears.
    if (!UpdateData(true))
        return;
    CConfig& config = CConfig::Instance();
    const std::optional<std::string> chosen =
        platform::GetSaveFilePath(this, "Save DAC values to file", config.DacDataDir, kFilter, "txt");
    if (!chosen)
        return;
    config.DacDataDir = FolderOf(*chosen);
    dacfile::Codes codes;
    for (int row = 0; row < m_rows.dacCount; ++row)
        codes[static_cast<std::size_t>(row)] = ReadDacCode(ItemText(Edit(row)));
    try {
        dacfile::WriteDacDataFile(*chosen, m_rows.dacCount, codes);
    } catch (const CFileException& e) {
        platform::AfxMessageBox(e.ErrorMessage(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    platform::AfxMessageBox(platform::Format("Saved DAC values to %s", *chosen),
                            platform::MB_OK | platform::MB_ICONINFORMATION);
}

// The codes are read from the edits and the position from the window, so both are saved before
// EndDialog. A failed registry save does not keep the window open.
void CDacDlg::Close(int result)
{
    SaveToRegistry();
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

void CDacDlg::OnOK()
{
    if (UpdateData(true))
        Close(platform::IDOK);
}

// Cancelling skips the validation but still stores codes; SaveToRegistry leaves out the invalid
// ones.
void CDacDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
