/*
 * Asks for a capture file and a task, and decides which options page comes next. Browse only fills
 * the path field; OnWizardNext reads the controls into Path and Task, has the sheet check the
 * file's header and returns the next page's template id.
 */
#include "tools/bench/ui/DvFilePage.h"

#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/PropertySheet.h"
#include "resources/StringIds.h"
#include "tools/bench/ui/DvOptionsPage.h"
#include "tools/bench/ui/DvPropSheet.h"
#include "tools/bench/ui/PmOptionsPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

using platform::IDC_STATIC;

CDvFilePage::CDvFilePage(CDvPropSheet& sheet) : platform::PropertyPage(IDD), m_wizard(sheet)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0, 1, 2);
    grid->addWidget(Add<QLineEdit>(IDC_PATH), 1, 0);
    grid->addWidget(Add<QPushButton>(IDC_BROWSE), 1, 1);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 2, 0, 1, 2);
    grid->addWidget(Add<QRadioButton>(IDC_VERIFY), 3, 0, 1, 2);
    grid->addWidget(Add<QRadioButton>(IDC_PULSE), 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    OnClicked(IDC_BROWSE, [this] { Browse(); });
    OnClicked(IDC_VERIFY, [this] { Task = 0; });
    OnClicked(IDC_PULSE, [this] { Task = 1; });
}

void CDvFilePage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_PATH, Path);
}

bool CDvFilePage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    // Any Task other than 1 selects the first task, so one button is checked from the start.
    Control<QRadioButton>(Task == 1 ? IDC_PULSE : IDC_VERIFY)->setChecked(true);
    return true;
}

bool CDvFilePage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return true;
}

void CDvFilePage::Browse()
{
    // The filter is pairs of label and pattern separated by bars, with a double bar at the end.
    const std::string filter =
        LoadResString(sid::ExportAcquisitionFile) + "|*.kvb|" + LoadResString(sid::AllFilesFilter) + "|*.*||";
    // Browsing starts in the folder of the last choice, or at Path before there is one.
    const std::optional<std::string> chosen =
        platform::GetOpenFilePath(this, "", BrowseFolder.empty() ? Path : BrowseFolder, filter);
    if (!chosen)
        return;
    Control<QLineEdit>(IDC_PATH)->setText(QString::fromStdString(*chosen));
    BrowseFolder = std::filesystem::path(*chosen).parent_path().string();
}

int CDvFilePage::OnWizardNext()
{
    // Read from the controls again, so typed text and browsed paths are treated alike.
    Path = Control<QLineEdit>(IDC_PATH)->text().toStdString();
    Task = Control<QRadioButton>(IDC_PULSE)->isChecked() ? 1 : 0;
    std::uint32_t refusal = 0;
    // The empty path is caught first, so it gets its own message and no header check.
    if (Path.empty())
        refusal = sid::SelectAFile;
    else if (!m_wizard.CheckFileHeader(Path))
        refusal = sid::InvalidAcquisitionFile;
    if (refusal) {
        platform::AfxMessageBox(LoadResString(refusal), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        Item(IDC_PATH)->setFocus(Qt::OtherFocusReason);
        // -1 keeps the wizard on this page, with the focus in the path field to correct it.
        return -1;
    }
    return Task == 1 ? CPmOptionsPage::IDD : CDvOptionsPage::IDD;
}
