/*
 * Lets the user choose a drive and two numbers, and derives the size of the file to write from
 * them. Initialisation sets the spin ranges, fills the drive list and shows the first size; typing
 * in either number field recomputes it. Leaving the page stores the drive's root, compares the
 * size with the volume's limits and has the sheet make the work folder. The sheet's worker later
 * reads the public fields, so they must be settled by then.
 */
#include "tools/bench/ui/DbmOptionsPage.h"

#include "acquisition/VolumeFacts.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"
#include "tools/bench/ui/DbmPropSheet.h"
#include "tools/bench/ui/OnNumberTyped.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <climits>

using platform::IDC_STATIC;

CDbmOptionsPage::CDbmOptionsPage(CDbmPropSheet& sheet) : platform::PropertyPage(IDD), m_wizard(sheet)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0);
    grid->addWidget(Add<QComboBox>(IDC_DRIVE), 0, 1, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0);
    auto* blockSize = Add<QLineEdit>(IDC_BLOCK_SIZE);
    grid->addWidget(blockSize, 1, 1);
    m_blockSizeSpin = Add<platform::SpinButton>(IDC_BLOCK_SIZE_SPIN);
    m_blockSizeSpin->SetBuddy(blockSize);
    grid->addWidget(m_blockSizeSpin, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 2, 0);
    auto* blocks = Add<QLineEdit>(IDC_BLOCKS);
    grid->addWidget(blocks, 2, 1);
    m_blocksSpin = Add<platform::SpinButton>(IDC_BLOCKS_SPIN);
    m_blocksSpin->SetBuddy(blocks);
    grid->addWidget(m_blocksSpin, 2, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 3, 0);
    auto* size = Add<QLineEdit>(IDC_FILE_SIZE);
    // Read-only because ShowFileSize derives the value from the two numbers.
    size->setReadOnly(true);
    grid->addWidget(size, 3, 1);
    grid->setRowStretch(4, 1);

    OnNumberTyped(*this, IDC_BLOCK_SIZE, BlockSize, [this] { ShowFileSize(); });
    OnNumberTyped(*this, IDC_BLOCKS, BlocksPerFile, [this] { ShowFileSize(); });
}

CDbmOptionsPage::~CDbmOptionsPage() = default;

void CDbmOptionsPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_BLOCKS, BlocksPerFile);
    // Each range check follows its own field's exchange. The limits repeat the spin ranges in
    // OnInitDialog, so change both together; they also keep the product in ShowFileSize within 64
    // bits.
    DDV_MinMaxInt(dx, BlocksPerFile, 1, INT_MAX);
    DDX_Text(dx, IDC_BLOCK_SIZE, BlockSize);
    DDV_MinMaxInt(dx, BlockSize, 1, 1048576);
}

bool CDbmOptionsPage::OnInitDialog()
{
    m_blockSizeSpin->SetRange(1, 1048576);
    m_blocksSpin->SetRange(1, INT_MAX);
    FillDriveList();
    platform::PropertyPage::OnInitDialog();
    ShowFileSize();
    return true;
}

void CDbmOptionsPage::FillDriveList()
{
    // Preselected: the drive last benchmarked, else that of the AutoDMA folder, else that of
    // the user data folder.
    std::string wanted = DriveRoot;
    if (wanted.empty())
        wanted = CConfig::Instance().AutoDmaFolder;
    if (wanted.empty())
        wanted = CGlobal::Instance().m_userDataRoot.string();
    m_drives = diskdrives::List();
    auto* combo = Control<QComboBox>(IDC_DRIVE);
    combo->clear();
    int selected = -1;
    for (std::size_t i = 0; i < m_drives.size(); ++i) {
        combo->addItem(QString::fromStdString(m_drives[i].entry), static_cast<int>(i));
        if (!DriveRoot.empty() && m_drives[i].rootPath == DriveRoot)
            selected = static_cast<int>(i);
    }
    // Only an exact root match counts in the loop; here the wanted folder is looked up instead,
    // then the first drive is taken. With no drives the index stays -1 and OnKillActive refuses to
    // leave.
    if (selected < 0)
        selected = diskdrives::IndexOf(m_drives, wanted);
    if (selected < 0 && !m_drives.empty())
        selected = 0;
    combo->setCurrentIndex(selected);
}

bool CDbmOptionsPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return true;
}

void CDbmOptionsPage::ShowFileSize()
{
    // Widened before multiplying, as 32 bits would overflow: the defaults give 4096 * 100 * 1024 =
    // 419430400 bytes, and the largest inputs stay just under 2^61.
    FileSize = std::int64_t(BlockSize) * BlocksPerFile * 1024;
    // The member is updated even before the controls exist; only the display has to wait for them.
    if (IsCreated())
        Control<QLineEdit>(IDC_FILE_SIZE)
            ->setText(FileSize > 0 ? QString::fromStdString(FormatByteCount(FileSize)) : QString());
}

bool CDbmOptionsPage::OnKillActive()
{
    if (!platform::PropertyPage::OnKillActive())
        return false;
    auto* combo = Control<QComboBox>(IDC_DRIVE);
    const int index = combo->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_drives.size()))
        return false;
    DriveRoot = m_drives[static_cast<std::size_t>(index)].rootPath;
    // FileSize must be current before the space checks below compare against it.
    ShowFileSize();
    const VolumeFacts facts = VolumeFacts::Of(DriveRoot);
    // Unreadable volume facts are logged but don't hold the user here; making the work folder
    // below still decides whether the drive is usable.
    if (!facts.ok) {
        LogPrintf("[670] GetDiskFreeSpaceEx \"%s\" failed -- %s", DriveRoot,
                  ErrorText(static_cast<std::uint32_t>(facts.error)));
    } else {
        std::uint32_t message = 0;
        // Free space equal to the file size passes. A negative maxFileSize skips the limit test;
        // with a limit of 4294967295, 1024 blocks of 4096 KB make 4294967296 bytes and are
        // refused.
        if (facts.freeBytes < static_cast<std::uint64_t>(FileSize))
            message = sid::InsufficientDiskSpace;
        else if (facts.maxFileSize >= 0 && facts.maxFileSize < FileSize)
            message = sid::FileTooLargeForVolume;
        if (message != 0) {
            platform::AfxMessageBox(LoadResString(message), platform::MB_OK | platform::MB_ICONEXCLAMATION);
            combo->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    int error = 0;
    // Done last, so that a refusal above creates nothing on the drive.
    if (!m_wizard.CreateWorkFolder(DriveRoot, &error)) {
        platform::AfxMessageBox(
            FormatResString(sid::UnableToWriteDrive, DriveRoot, ErrorText(static_cast<std::uint32_t>(error))),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}
