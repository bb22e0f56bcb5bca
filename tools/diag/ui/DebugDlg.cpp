/*
 * Edits a copy of the program's advanced settings, held in the public members. DoDataExchange
 * moves the values between members and controls and checks the numbers; the board type is handled
 * apart, selected in OnInitDialog and read back in OnOK. Click handlers only enable controls, ask
 * about the simulator or fill in a folder, and change no member. OnOK first copies the controls
 * into the members and then runs its further checks, each of which can leave the dialog open.
 */
#include "tools/diag/ui/DebugDlg.h"

#include "board/BoardFactory.h"
#include "core/Global.h"
#include "core/ui/CheckDirectory.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/FolderDlg.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "tools/diag/ui/DebugOptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Ties a spin control to the range its arrows may step through. OnInitDialog applies these ranges;
// typed text is judged separately in DoDataExchange.
struct Spin
{
    int edit;
    int spin;
    int lower;
    int upper;
};

constexpr Spin kSpins[] = {
    {CDebugDlg::IDC_BOARD_COUNT, CDebugDlg::IDC_BOARD_COUNT_SPIN, 1, 32},
    {CDebugDlg::IDC_MAX_KSAMPLES, CDebugDlg::IDC_MAX_KSAMPLES_SPIN, 0, CDebugDlg::kMaxKSamples},
    {CDebugDlg::IDC_TRIGGER_TIMEOUT, CDebugDlg::IDC_TRIGGER_TIMEOUT_SPIN, 0, 60000},
    {CDebugDlg::IDC_TRANSFER_KB, CDebugDlg::IDC_TRANSFER_KB_SPIN, 1, 1048576},
    {CDebugDlg::IDC_PIXFOLD_K, CDebugDlg::IDC_PIXFOLD_K_SPIN, 1, 131072},
    {CDebugDlg::IDC_BUFFER_COUNT, CDebugDlg::IDC_BUFFER_COUNT_SPIN, 2, 1024},
    {CDebugDlg::IDC_KB_PER_CHANNEL, CDebugDlg::IDC_KB_PER_CHANNEL_SPIN, 1, 1000000},
};

// clang-format off
const char* const kQuestionSimulator = "There is at least one physical KVX board present.\nThis program will not acquire real data from an KVX board with the simulator enabled.\nDo you really want to enable the board simulator?";
// clang-format on

} // namespace

CDebugDlg::CDebugDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // Both helpers share the counter row by reference and advance it, so the order of the calls
    // below is the order of the lines on screen.
    const auto check = [&](int id) { grid->addWidget(Add<QCheckBox>(id), row++, 0, 1, 3); };
    const auto number = [&](int edit, int spin, int label = platform::IDC_STATIC) {
        grid->addWidget(Add<QLabel>(label), row, 0);
        auto* field = Add<QLineEdit>(edit);
        grid->addWidget(field, row, 1);
        auto* arrows = Add<platform::SpinButton>(spin);
        arrows->SetBuddy(field);
        grid->addWidget(arrows, row++, 2);
    };
    check(IDC_SIMULATOR);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0); // "&Board type"
    grid->addWidget(Add<QComboBox>(IDC_BOARD_TYPE), row++, 1, 1, 2);
    number(IDC_BOARD_COUNT, IDC_BOARD_COUNT_SPIN);         // "&Number of boards"
    number(IDC_MAX_KSAMPLES, IDC_MAX_KSAMPLES_SPIN);       // "Ma&x samples per channel (K)"
    number(IDC_TRIGGER_TIMEOUT, IDC_TRIGGER_TIMEOUT_SPIN); // "Trigge&r timeout (ms)"
    for (const int id : {IDC_PIXFOLD_EMULATOR, IDC_SHADOW_SETTINGS, IDC_ABORT_CAPTURE, IDC_OLD_ADC, IDC_STREAM_RAW,
                         IDC_NO_WRITE_CACHE, IDC_DISABLE_ECC})
        check(id);
    // The ids are listed in the order of the Mode values: Standard is 0, R&D 1, Calibration
    // Station 2. The first button carries the group mark, and it is also the id that DDX_Radio is
    // given.
    for (const int id : {IDC_MODE_STANDARD, IDC_MODE_RND, IDC_MODE_STATION}) {
        auto* mode = Add<QRadioButton>(id);
        if (id == IDC_MODE_STANDARD)
            mode->setProperty("groupStart", true);
        grid->addWidget(mode, row++, 0, 1, 3);
        OnClicked(id, [this] { UpdateMemoryControls(); });
    }
    number(IDC_PIXFOLD_K, IDC_PIXFOLD_K_SPIN); // "Min samples for Pixfold &transfer (K)"
    for (const int id : {IDC_AUTO_MEMORY, IDC_NO_CAPTURE_DURING_DISPLAY, IDC_NO_MAPPED_FILES, IDC_LIMIT_ALLOC})
        check(id);
    // This label has an id of its own, unlike the static ones, because UpdateMemoryControls
    // enables and disables it together with its edit.
    number(IDC_KB_PER_CHANNEL, IDC_KB_PER_CHANNEL_SPIN, IDC_KB_PER_CHANNEL_LABEL);
    number(IDC_BUFFER_COUNT, IDC_BUFFER_COUNT_SPIN); // "AutoDMA bu&ffer count"
    number(IDC_TRANSFER_KB, IDC_TRANSFER_KB_SPIN);   // "Aut&oDMA buffer size (KB)"
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0); // "&Temporary files directory"
    grid->addWidget(Add<QLineEdit>(IDC_TEMP_FOLDER), row, 1);
    grid->addWidget(AddButton(IDC_BROWSE), row++, 2);
    top->addLayout(grid);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    OnClicked(IDC_AUTO_MEMORY, [this] { UpdateMemoryControls(); });
    OnClicked(IDC_LIMIT_ALLOC, [this] { UpdateMemoryControls(); });
    OnClicked(IDC_SIMULATOR, [this] { OnSimulatorClicked(); });
    OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
}

CDebugDlg::~CDebugDlg() = default;

// Each range check directly follows the transfer of its value, as is the rule in MFC-style
// exchanges, where a failed check refers to the control handled last. Keep such pairs together
// when adding fields.
void CDebugDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Check(dx, IDC_PIXFOLD_EMULATOR, EnablePixfoldEmulator);
    DDX_Check(dx, IDC_SIMULATOR, UseSimulator);
    DDX_Text(dx, IDC_BOARD_COUNT, SimBoardCount);
    DDV_MinMaxInt(dx, SimBoardCount, 1, 16);
    DDX_Text(dx, IDC_MAX_KSAMPLES, SimBoardMaxKSamples);
    DDV_MinMaxInt(dx, SimBoardMaxKSamples, 0, kMaxKSamples);
    DDX_Text(dx, IDC_TRIGGER_TIMEOUT, SimTriggerTimeout_ms);
    DDV_MinMaxInt(dx, SimTriggerTimeout_ms, 0, 60000);
    DDX_Check(dx, IDC_SHADOW_SETTINGS, EnableShadowSettings);
    DDX_Check(dx, IDC_ABORT_CAPTURE, UseKorvelAbortCapture);
    DDX_Check(dx, IDC_OLD_ADC, UseOldAdcCalibration);
    DDX_Check(dx, IDC_STREAM_RAW, StreamWriteRawData);
    DDX_Check(dx, IDC_NO_WRITE_CACHE, DisableFileCache);
    DDX_Check(dx, IDC_DISABLE_ECC, DisableECC);
    DDX_Radio(dx, IDC_MODE_STANDARD, Mode);
    DDX_Text(dx, IDC_PIXFOLD_K, MinKSamplesForPixfoldTransfer);
    DDV_MinMaxInt(dx, MinKSamplesForPixfoldTransfer, 1, 131072);
    DDX_Check(dx, IDC_AUTO_MEMORY, AutoConfigureMemory);
    DDX_Check(dx, IDC_NO_CAPTURE_DURING_DISPLAY, DisableCaptureDuringDisplay);
    DDX_Check(dx, IDC_NO_MAPPED_FILES, DisableMemoryMappedFiles);
    DDX_Check(dx, IDC_LIMIT_ALLOC, LimitAllocPerChannel);
    DDX_Text(dx, IDC_KB_PER_CHANNEL, MaxKBytesAllocPerChannel);
    DDV_MinMaxInt(dx, MaxKBytesAllocPerChannel, 1, 1000000);
    DDX_Text(dx, IDC_BUFFER_COUNT, StreamBufferCount);
    DDV_MinMaxInt(dx, StreamBufferCount, 2, 1024);
    DDX_Text(dx, IDC_TRANSFER_KB, MaxKBytesPerTransfer);
    DDV_MinMaxInt(dx, MaxKBytesPerTransfer, 1, 1000000);
    DDX_Text(dx, IDC_TEMP_FOLDER, TempFolder);
}

bool CDebugDlg::OnInitDialog()
{
    const CGlobal& global = CGlobal::Instance();
    auto* types = Control<QComboBox>(IDC_BOARD_TYPE);
    // Stays -1 if no table entry has the stored type. OnOK copes with a combo box without a
    // selection.
    int selected = -1;
    for (std::size_t i = 0; i < global.BoardTypeTable.size(); ++i)
        if (global.BoardTypeTable[i].m_id == SimBoardType)
            selected = static_cast<int>(i);
    FillComboTexts(types, global.BoardTypeTable, selected);
    CHtmlHelpDialog::OnInitDialog();
    for (const Spin& s : kSpins)
        Control<platform::SpinButton>(s.spin)->SetRange(s.lower, s.upper);
    // The ECC box can be used only where the caller reported ECC through HasECC.
    EnableItem(IDC_DISABLE_ECC, HasECC);
    // Reads the check boxes and not the members, so it has to come after the controls have
    // received their values.
    UpdateMemoryControls();
    return true;
}

// Automatic configuration overrides the manual memory options, and the per-channel limit needs
// automatic off and its own box checked. With the default members both boxes are checked, so the
// limit's edit starts disabled. Disabling leaves the values alone, and they still take part in the
// exchange.
void CDebugDlg::UpdateMemoryControls()
{
    const bool automatic = Control<QCheckBox>(IDC_AUTO_MEMORY)->isChecked();
    for (const int id : {IDC_NO_CAPTURE_DURING_DISPLAY, IDC_NO_MAPPED_FILES, IDC_LIMIT_ALLOC})
        EnableItem(id, !automatic);
    const bool perChannel = !automatic && Control<QCheckBox>(IDC_LIMIT_ALLOC)->isChecked();
    for (const int id : {IDC_KB_PER_CHANNEL_LABEL, IDC_KB_PER_CHANNEL, IDC_KB_PER_CHANNEL_SPIN})
        EnableItem(id, perChannel);
}

void CDebugDlg::OnSimulatorClicked()
{
    auto* box = Control<QCheckBox>(IDC_SIMULATOR);
    // UseSimulator holds the value from the last exchange, not the state of the box. If the
    // simulator was already on, or the click has just cleared the box, there is nothing to ask.
    if (UseSimulator || !box->isChecked())
        return;
    // Real boards present: the simulator would hide them.
    CBoardFactory* hardware = CGlobal::Instance().GetBoardFactory(0);
    const CBoardFactory* simulated = CGlobal::Instance().GetBoardFactory(1);
    // The order matters: the null test guards the calls after it, and system 1 is asked for its
    // boards only once the factory is open and reports at least one system. If both lookups give
    // the same factory, there is no separate hardware to warn about.
    if (!hardware || hardware == simulated || hardware->IsSimulator() || !hardware->IsOpen() || hardware->GetSystemCount() < 1 ||
        hardware->GetBoardCount(1) < 1)
        return;
    // Anything but Yes takes the check mark back.
    if (platform::AfxMessageBox(kQuestionSimulator, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        box->setChecked(false);
}

// Starts from the folder in the edit and, on OK, changes only that text. TempFolder follows when
// OnOK runs the exchange, and the directory is checked there.
void CDebugDlg::OnBrowse()
{
    CFolderDlg folder(this, CFolderDlg::BIF_RETURNONLYFSDIRS | CFolderDlg::BIF_NEWDIALOGSTYLE);
    folder.m_strTitle = "Select directory for temporary files.";
    folder.m_strPath = ItemText(IDC_TEMP_FOLDER);
    if (folder.DoModal() == platform::IDOK)
        SetItemText(IDC_TEMP_FOLDER, folder.m_strPath);
}

void CDebugDlg::OnOK()
{
    // Kept as the fallback for the case that no board type is selected at the end.
    const std::int32_t chosenType = SimBoardType;
    if (!UpdateData(true))
        return;
    // Only the step out of stored mode 0 asks for the password. Going from 0 to 2 asks; going from
    // 1 to 2, or back to 0, does not. If the password dialog is not confirmed, this dialog stays
    // open with the entries as they are.
    if (Mode != 0 && StoredMode == 0) {
        CDebugOptionsDlg password(this);
        if (password.DoModal() != platform::IDOK)
            return;
    }
    // Zero is accepted as a special value, while 1 to 127 are refused: 100 brings the message, 128
    // passes. The exchange has already rejected negative numbers and those above kMaxKSamples.
    if (SimBoardMaxKSamples != 0 && SimBoardMaxKSamples < 128) {
        platform::AfxMessageBox(platform::Format("Please enter an integer between %d and %d, or 0.", 128, 131072),
                                platform::MB_OK);
        // The text is selected so that typing replaces the refused number.
        if (auto* edit = Control<QLineEdit>(IDC_MAX_KSAMPLES)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    // An empty edit takes the default folder without a directory check; a folder that was entered
    // must pass CheckDirectory, or the focus returns to the edit.
    if (TempFolder.empty()) {
        TempFolder = DefaultTempFolder;
    } else if (!CheckDirectory(TempFolder)) {
        if (QWidget* edit = Item(IDC_TEMP_FOLDER))
            edit->setFocus();
        return;
    }
    // The type is assigned only after all checks have passed, so a refused OK leaves SimBoardType
    // unchanged.
    const auto* row = GetComboSelRow<std::string>(Control<QComboBox>(IDC_BOARD_TYPE));
    SimBoardType = row ? row->m_id : chosenType;
    EndDialog(platform::IDOK);
}
