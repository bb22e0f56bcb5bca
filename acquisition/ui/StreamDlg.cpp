/*
 * Lets the user set up a run to a file and keeps the count of acquisitions within the free disk
 * space. ReadFreeSpace turns the volume's free bytes into the highest count, and UpdateRequired
 * compares the typed count with it, shows the bytes needed and enables or disables OK. Both run
 * when the dialog opens, after a folder is picked and, when the free space changes, from the
 * timer. OnOK then checks everything again before the dialog closes.
 */
#include "acquisition/ui/StreamDlg.h"

#include "acquisition/StreamGeometry.h"
#include "acquisition/VolumeFacts.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/CheckDirectory.h"
#include "core/ui/FolderDlg.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

using platform::IDC_STATIC;
using platform::IDCANCEL;
using platform::IDOK;

CStreamDlg::CStreamDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* grid = new QGridLayout;
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "&File"
    grid->addWidget(Add<QLineEdit>(IDC_FILE), 0, 1, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0); // "&Directory"
    grid->addWidget(Add<QLineEdit>(IDC_DIRECTORY), 1, 1);
    grid->addWidget(Add<QPushButton>(IDC_BROWSE), 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 2, 0); // "Number of &acquisitions"
    auto* acquisitions = Add<QLineEdit>(IDC_ACQUISITIONS);
    m_acquisitionsSpin = Add<platform::SpinButton>(IDC_ACQUISITIONS_SPIN);
    m_acquisitionsSpin->SetBuddy(acquisitions);
    grid->addWidget(acquisitions, 2, 1);
    grid->addWidget(m_acquisitionsSpin, 2, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 3, 0); // "Pause between &acquisitions (ms)"
    auto* pause = Add<QLineEdit>(IDC_PAUSE);
    m_pauseSpin = Add<platform::SpinButton>(IDC_PAUSE_SPIN);
    m_pauseSpin->SetBuddy(pause);
    grid->addWidget(pause, 3, 1);
    grid->addWidget(m_pauseSpin, 3, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 4, 0); // "Disk space required (bytes)"
    auto* required = Add<QLineEdit>(IDC_REQUIRED);
    required->setReadOnly(true);
    grid->addWidget(required, 4, 1, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 5, 0); // "Disk space available (bytes)"
    auto* available = Add<QLineEdit>(IDC_AVAILABLE);
    available->setReadOnly(true);
    grid->addWidget(available, 5, 1, 1, 2);
    grid->addWidget(Add<QCheckBox>(IDC_UPDATE_DISPLAY), 6, 0, 1, 3);
    grid->addWidget(Add<QCheckBox>(IDC_DISPLAY_FILE), 7, 0, 1, 3);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(ButtonRow({IDOK, IDCANCEL}));

    OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
    // Silent while the dialog loads its controls; every edit after that.
    OnChanged(IDC_ACQUISITIONS, [this] { UpdateRequired(); });
    // The timer is only set up here. OnInitDialog starts it once the controls hold their values,
    // and both ways of closing stop it.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { RunGuarded([this] { OnTimerTick(); }); });
}

void CStreamDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_FILE, FileName);
    DDX_Text(dx, IDC_DIRECTORY, Directory);
    DDX_Text(dx, IDC_ACQUISITIONS, Acquisitions);
    // The upper limit moves with the free space, so the same count can pass now and fail a second
    // later. The required and available fields are not exchanged, because they are computed.
    DDV_MinMaxInt(dx, Acquisitions, 1, m_maxAcquisitions);
    DDX_Text(dx, IDC_PAUSE, Pause_ms);
    DDX_Check(dx, IDC_UPDATE_DISPLAY, UpdateDisplay);
    DDX_Check(dx, IDC_DISPLAY_FILE, DisplayFile);
}

// The order matters. The base call comes first because ReadFreeSpace reads the folder from its
// control, and UpdateRequired needs the free bytes and limit that ReadFreeSpace leaves behind. It
// is called directly because loading the controls does not trigger the change handler.
bool CStreamDlg::OnInitDialog()
{
    const bool focus = CHtmlHelpDialog::OnInitDialog();
    m_pauseSpin->SetRange(0, kMaxAcquisitions);
    ReadFreeSpace();
    UpdateRequired();
    m_timer.start();
    return focus;
}

void CStreamDlg::ReadFreeSpace()
{
    // Takes the text on screen, not the Directory member, which may be older while the user types.
    const std::string folder = ItemText(IDC_DIRECTORY);
    const VolumeFacts volume = VolumeFacts::Of(folder.empty() ? UserDataFolder : folder);
    if (!volume.ok) {
        LogPrintf("[305] GetDiskFreeSpaceEx failed -- %d", volume.error);
        // -1 means unknown: UpdateRequired then leaves OK enabled and OnOK skips its space check.
        m_freeBytes = -1;
        SetItemText(IDC_AVAILABLE, "?");
        // Unknown space checks no count: no limit from an earlier folder stays behind.
        m_maxAcquisitions = kMaxAcquisitions;
        m_acquisitionsSpin->SetRange(1, kMaxAcquisitions);
        return;
    }
    // The cap is applied while the value is still unsigned. Without it, a figure above INT64_MAX
    // would turn negative and read as unknown.
    m_freeBytes = static_cast<std::int64_t>(std::min<std::uint64_t>(volume.freeBytes, INT64_MAX));
    SetItemText(IDC_AVAILABLE, FormatByteCount(m_freeBytes));
    // Without an enabled channel nothing is written: any count fits.
    const std::int64_t most =
        BytesPerAcquisition > 0 ? m_freeBytes / BytesPerAcquisition : std::int64_t{kMaxAcquisitions};
    m_maxAcquisitions = static_cast<std::int32_t>(std::min<std::int64_t>(most, kMaxAcquisitions));
    // The spin range never ends below 1, but m_maxAcquisitions may be 0 when not even one
    // acquisition fits, and UpdateRequired then disables OK.
    m_acquisitionsSpin->SetRange(1, std::max(m_maxAcquisitions, 1));
}

void CStreamDlg::UpdateRequired()
{
    bool ok = false;
    std::int64_t a = 0;
    try {
        // stoll throws on empty or non-numeric text and on a number too large for 64 bits. In each
        // case ok stays false, and the required size shows as 0.
        a = std::stoll(ItemText(IDC_ACQUISITIONS));
        ok = true;
    } catch (const std::exception&) {
    }
    const bool acquire = m_freeBytes < 0 || (ok && a > 0 && a <= m_maxAcquisitions);
    EnableItem(IDOK, acquire);
    SetDefaultButton(acquire);
    // Three acquisitions of 1,000 bytes with a header of 512 show 3,512.
    const std::int64_t required = ok && a > 0 ? a * BytesPerAcquisition + HeaderBytes : 0;
    SetItemText(IDC_REQUIRED, FormatByteCount(required));
}

// Moves the default to Cancel while OK is disabled, so that Enter does not point at a button that
// cannot act.
void CStreamDlg::SetDefaultButton(bool acquire)
{
    if (auto* ok = qobject_cast<QPushButton*>(Item(IDOK)))
        ok->setDefault(acquire);
    if (auto* cancel = qobject_cast<QPushButton*>(Item(IDCANCEL)))
        cancel->setDefault(!acquire);
}

// A folder typed by hand has no change handler of its own; this tick picks it up within about a
// second. The limit follows from the free bytes, so OK and the required size are worked out again
// only when those bytes differ.
void CStreamDlg::OnTimerTick()
{
    const std::int64_t before = m_freeBytes;
    ReadFreeSpace();
    if (m_freeBytes != before)
        UpdateRequired();
}

void CStreamDlg::OnBrowse()
{
    CFolderDlg folder(this, CFolderDlg::BIF_RETURNONLYFSDIRS | CFolderDlg::BIF_NEWDIALOGSTYLE);
    folder.m_strTitle = LoadResString(sid::ChooseAcquisitionFolder);
    folder.m_strPath = ItemText(IDC_DIRECTORY);
    if (folder.DoModal() != IDOK)
        return;
    Directory = folder.m_strPath;
    SetItemText(IDC_DIRECTORY, Directory);
    // Refreshes at once so the figures fit the new folder without waiting for the next tick.
    ReadFreeSpace();
    UpdateRequired();
}

// Each failed check returns with the dialog open and the timer still running, and the later checks
// put the focus on the field to correct.
void CStreamDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    if (FileName.empty()) {
        platform::AfxMessageBox(LoadResString(sid::EnterFileName), platform::MB_OK);
        Item(IDC_FILE)->setFocus();
        return;
    }
    // ReadFreeSpace already uses UserDataFolder for an empty folder, so the free space held at
    // this point belongs to the folder filled in here.
    if (Directory.empty()) {
        Directory = UserDataFolder;
        SetItemText(IDC_DIRECTORY, Directory);
    }
    if (!CheckDirectory(Directory)) {
        Item(IDC_DIRECTORY)->setFocus();
        return;
    }
    const std::string path = RecordingFilePath(Directory, FileName, UserDataFolder);
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; it counts as no existing file,
    // and no question is asked. No is the default answer, so pressing Enter does not agree to
    // replace the file.
    if (std::filesystem::exists(path, ec) &&
        platform::AfxMessageBox(FormatResString(sid::ReplaceExistingFile, path),
                                platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) !=
            platform::IDYES) {
        Item(IDC_FILE)->setFocus();
        return;
    }
    // Widened before multiplying, so the product is not cut to 32 bits. This is the check that
    // includes the header, made against the free bytes last read.
    const std::int64_t required = std::int64_t{Acquisitions} * BytesPerAcquisition + HeaderBytes;
    if (m_freeBytes >= 0 && m_freeBytes < required) {
        platform::AfxMessageBox(LoadResString(sid::InsufficientDiskSpace), platform::MB_OK);
        Item(IDC_DIRECTORY)->setFocus();
        return;
    }
    m_timer.stop();
    EndDialog(IDOK);
}

void CStreamDlg::OnCancel()
{
    m_timer.stop();
    CHtmlHelpDialog::OnCancel();
}
