/*
 * Lets the user choose whether and where a run is saved, and reports whether the chosen volume
 * suits it. Directory is looked up through VolumeFacts; RefreshFree keeps the free space in
 * FreeBytes, and RefreshStatus weighs that against RequiredBytes and BytesPerTransfer to pick one
 * status message and to enable Fix. RefreshFree therefore has to run before RefreshStatus. With
 * sector tools present, a timer repeats the free-space query while the page is active, and Fix
 * deals with the conditions that the status reports.
 */
#include "acquisition/ui/StreamFilePage.h"

#include "acquisition/VolumeFacts.h"
#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamWizardData.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/CheckDirectory.h"
#include "core/ui/FolderDlg.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {

constexpr int kIconWarning = 211;
constexpr int kIconOk = 243;
constexpr int kIconError = 245;

} // namespace

CStreamFilePage::CStreamFilePage(int templateId, CStreamPropSheet& sheet, const Ids& ids)
    : CStreamWizardPage(templateId, sheet), m_ids(ids), m_timer(new QTimer(this))
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QCheckBox>(ids.save), 0, 0, 1, 3);
    int row = 1;
    // An id of 0 drops the whole row, label included, and does not advance the row counter, so the
    // rows below close up.
    auto field = [&](int labelId, int id, bool readOnly) {
        if (!id)
            return;
        grid->addWidget(Add<QLabel>(labelId), row, 0);
        auto* e = Add<QLineEdit>(id);
        e->setReadOnly(readOnly);
        grid->addWidget(e, row++, 1);
    };
    field(ids.nameLabel, ids.name, true);
    field(ids.dirLabel, ids.dir, false);
    // The folder field has already advanced the counter, so row - 1 puts the button beside that
    // field.
    grid->addWidget(Add<QPushButton>(ids.browse), row - 1, 2);
    field(ids.freeLabel, ids.free, true);
    field(ids.requiredLabel, ids.required, true);
    field(ids.sectorsLabel, ids.sectors, true);
    if (SectorTools()) {
        grid->addWidget(Add<QLabel>(ids.icon), row, 0);
        auto* status = Add<QLabel>(ids.status);
        status->setWordWrap(true);
        grid->addWidget(status, row++, 1, 1, 2);
        grid->addWidget(Add<QPushButton>(ids.format), row, 1);
        grid->addWidget(Add<QPushButton>(ids.fix), row++, 2);
        OnClicked(ids.fix, [this] { Fix(); });
    }
    grid->setRowStretch(row, 1);

    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimerTick(); });
    OnClicked(ids.save, [this] {
        Save = Control<QCheckBox>(m_ids.save)->isChecked() ? 1 : 0;
        EnableControls();
        RefreshStatus();
    });
    OnClicked(ids.browse, [this] { Browse(); });
    OnChanged(ids.dir, [this] {
        // Changes made while the page is hidden are ignored, so filling the edit at that time does
        // not feed back into Directory.
        if (!isVisible())
            return;
        // Linux paths differ by case: any change of the text is another folder.
        const std::string text = Control<QLineEdit>(m_ids.dir)->text().toStdString();
        if (text != m_shownDirectory) {
            Directory = text;
            RefreshFree(true);
            RefreshStatus();
        }
    });
}

CStreamFilePage::~CStreamFilePage()
{
    // The timer is a child of the page and is deleted only in the QObject base destructor, after
    // this class's own members are gone.
    m_timer->stop();
}

bool CStreamFilePage::TimerRunning() const
{
    return m_timer->isActive();
}

void CStreamFilePage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, m_ids.save, Save);
    DDX_Text(dx, m_ids.name, FileName);
    DDX_Text(dx, m_ids.dir, Directory);
}

bool CStreamFilePage::OnInitDialog()
{
    CStreamWizardPage::OnInitDialog();
    // The refresh is forced because FreeBytes starts at -1, the value that also stands for a
    // failed query: an unforced one would see no change on an unreadable volume and leave the
    // field without its "?".
    RefreshFree(true);
    return true;
}

bool CStreamFilePage::OnSetActive()
{
    if (!CStreamWizardPage::OnSetActive())
        return false;
    // Both sizes are fetched again on each activation rather than kept from the last visit, and
    // must be in place before RefreshStatus compares them.
    BytesPerTransfer = Wizard().GetBytesPerTransfer();
    RequiredBytes = Wizard().RequiredBytes();
    Control<QLineEdit>(m_ids.required)->setText(QString::fromStdString(FormatByteCount(RequiredBytes)));
    EnableControls();
    if (SectorTools()) {
        RefreshFree(true);
        RefreshStatus();
        m_timer->start();
    }
    return true;
}

bool CStreamFilePage::OnKillActive()
{
    // Stopped before the checks, so no tick refreshes the page while the message box below is
    // open.
    m_timer->stop();
    bool ok = CStreamWizardPage::OnKillActive();
    // Name and folder matter only when a file will be written; with Save off the page can be left
    // with both empty.
    if (ok) {
        Data().save = Save;
        // Without a name the run would write a hidden ".kvb" into the folder.
        if (Save && FileName.empty()) {
            platform::AfxMessageBox(LoadResString(sid::EnterFileName), platform::MB_OK);
            FocusControl(m_ids.name);
            ok = false;
        } else if (Save && !CheckDirectory(Directory)) {
            FocusControl(m_ids.dir);
            ok = false;
        }
    }
    // A refused page stays up and keeps refreshing.
    if (!ok && SectorTools())
        m_timer->start();
    return ok;
}

// Saving leads on to the export page; without it there is nothing to export and the wizard goes
// straight to the finish page. The checkbox itself is read, not the Save member.
int CStreamFilePage::OnWizardNext()
{
    const bool save = Control<QCheckBox>(m_ids.save)->isChecked();
    Data().save = save ? 1 : 0;
    return save ? Wizard().ExportPageId() : Wizard().FinishPageId();
}

void CStreamFilePage::EnableControls()
{
    const bool on = Control<QCheckBox>(m_ids.save)->isChecked();
    // The sector ids can be 0, and such entries are skipped instead of being looked up.
    for (const int id :
         {m_ids.nameLabel, m_ids.name, m_ids.dirLabel, m_ids.dir, m_ids.browse, m_ids.freeLabel, m_ids.free,
          m_ids.requiredLabel, m_ids.required, m_ids.sectorsLabel, m_ids.sectors})
        if (QWidget* control = id ? Item(id) : nullptr)
            control->setEnabled(on);
    // No format tool is run: the button stays off.
    if (SectorTools())
        Item(m_ids.format)->setEnabled(false);
}

void CStreamFilePage::OnTimerTick()
{
    RefreshFree(false);
}

// Queries the volume of Directory and stores its free bytes, or -1 if the query fails. Unless
// forced, an unchanged number ends the call early, so a quiet disk causes no repainting each
// second. An unforced change also updates the status; a forced call leaves that to the caller,
// since OnInitDialog wants the number alone.
void CStreamFilePage::RefreshFree(bool always)
{
    const VolumeFacts facts = VolumeFacts::Of(Directory);
    const std::int64_t free = facts.ok ? static_cast<std::int64_t>(facts.freeBytes) : -1;
    m_shownDirectory = Directory;
    if (!always && free == FreeBytes)
        return;
    FreeBytes = free;
    Control<QLineEdit>(m_ids.free)->setText(QString::fromStdString(free < 0 ? "?" : FormatByteCount(free)));
    if (!always)
        RefreshStatus();
}

void CStreamFilePage::RefreshStatus()
{
    if (!SectorTools() || !IsCreated())
        return;
    const VolumeFacts facts = VolumeFacts::Of(Directory);
    // A sector size of 0 means unknown: it shows "?" and keeps both the division and the remainder
    // below from dividing by zero. With 512-byte sectors, 1280 bytes per transfer shows 2.5 and
    // counts as unaligned, while 4096 shows 8 and is aligned.
    const std::uint32_t sector = facts.ok ? facts.bytesPerSector : 0;
    Control<QLineEdit>(m_ids.sectors)
        ->setText(QString::fromStdString(
            sector ? platform::Format("%lg", static_cast<double>(BytesPerTransfer) / sector)
                   : std::string("?")));
    bool fix = false;
    // The first condition that holds wins, so the order sets the priority. Fix is offered where
    // Fix() has an answer: it turns saving on, explains a file size limit or adjusts the transfer.
    // It cannot free disk space, so that case disables the button. Negative values of FreeBytes
    // and maxFileSize are not treated as limits.
    if (!Control<QCheckBox>(m_ids.save)->isChecked()) {
        m_status = sid::FileSavingDisabled, m_icon = kIconWarning, fix = true;
    } else if (FreeBytes >= 0 && FreeBytes < RequiredBytes) {
        m_status = sid::InsufficientDiskSpace, m_icon = kIconError, fix = false;
    } else if (facts.ok && facts.maxFileSize >= 0 && facts.maxFileSize < RequiredBytes) {
        m_status = sid::FileTooLargeForVolume, m_icon = kIconError, fix = true;
    } else if (sector && BytesPerTransfer % sector != 0) {
        m_status = sid::TransferNotSectorAligned, m_icon = kIconWarning, fix = true;
    } else {
        m_status = sid::TransferSectorAligned, m_icon = kIconOk, fix = false;
    }
    Control<QLabel>(m_ids.status)->setText(QString::fromStdString(LoadResString(m_status)));
    const QStyle::StandardPixmap pixmap = m_icon == kIconError     ? QStyle::SP_MessageBoxCritical
                                          : m_icon == kIconWarning ? QStyle::SP_MessageBoxWarning
                                                                   : QStyle::SP_DialogApplyButton;
    Control<QLabel>(m_ids.icon)->setPixmap(style()->standardIcon(pixmap).pixmap(32, 32));
    Item(m_ids.fix)->setEnabled(fix);
}

void CStreamFilePage::Browse()
{
    CFolderDlg dlg(this, CFolderDlg::BIF_RETURNONLYFSDIRS | CFolderDlg::BIF_NEWDIALOGSTYLE);
    dlg.m_strTitle = LoadResString(sid::ChooseAcquisitionFolder);
    dlg.m_strPath = Control<QLineEdit>(m_ids.dir)->text().toStdString();
    if (dlg.DoModal() != platform::IDOK)
        return;
    Directory = dlg.m_strPath;
    {
        // The blocker covers the setText alone; the refreshes that the edit's change handler would
        // have made follow below.
        NotifyBlocker blocker(*this);
        Control<QLineEdit>(m_ids.dir)->setText(QString::fromStdString(Directory));
    }
    RefreshFree(true);
    RefreshStatus();
    // Starting a running timer restarts its interval, so the next tick comes a full second after
    // this refresh.
    if (SectorTools())
        m_timer->start();
}

void CStreamFilePage::Fix()
{
    // The tests below use Save and Directory, so the controls are read into the members first; if
    // that is refused, nothing is changed.
    if (!UpdateData(true))
        return;
    // Saving comes first, as in the status line, and one click settles one problem. setChecked()
    // does not emit clicked(), so the member, the dependent controls and the status are updated by
    // hand.
    if (!Save) {
        auto* box = Control<QCheckBox>(m_ids.save);
        box->setChecked(true);
        Save = 1;
        EnableControls();
        RefreshStatus();
        box->setFocus();
        return;
    }
    const VolumeFacts facts = VolumeFacts::Of(Directory);
    // The page cannot raise a volume's limit, so it names the file system in a message and moves
    // the focus to the folder. The transfer settings stay as they are.
    if (facts.ok && facts.maxFileSize >= 0 && facts.maxFileSize < RequiredBytes) {
        std::string name = facts.fileSystem;
        if (name.empty()) {
            LogPrintf("[656] GetVolumeInformation \"%s\" failed -- %s", Directory, "unknown file system");
            name = "?";
        }
        const std::string text =
            CStreamPropSheet::IsFatVolume(facts)
                ? FormatResMessage(sid::FatFileSizeLimit, name)
                : FormatResMessage(sid::VolumeFileSizeLimit, name, FormatByteCount(facts.maxFileSize));
        platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONINFORMATION);
        FocusControl(m_ids.dir);
        return;
    }
    // The adjustment can change both sizes, so they are read back from the wizard before the
    // status is worked out again.
    Wizard().FixSectorAlignment();
    BytesPerTransfer = Wizard().GetBytesPerTransfer();
    RequiredBytes = Wizard().RequiredBytes();
    Control<QLineEdit>(m_ids.required)->setText(QString::fromStdString(FormatByteCount(RequiredBytes)));
    RefreshStatus();
    if (Sheet())
        if (QWidget* next = Sheet()->Item(platform::ID_WIZNEXT))
            next->setFocus();
}
