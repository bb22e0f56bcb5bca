/*
 * Lets the user choose the report's folder and format. The folder lives in the edit control until
 * OnKillActive transfers it to m_folder and checks it, while a click on a format button changes
 * m_format at once. Browse only replaces the edit's text, so a picked folder goes through the same
 * check as a typed one.
 */
#include "calibration/wizard/ui/CalReportPage.h"

#include "calibration/wizard/ui/CalOptionsDialogs.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "core/ui/CheckDirectory.h"
#include "core/ui/FolderDlg.h"
#include "platform/ui/DataExchange.h"
#include "resources/StringIds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CCalReportPage::CCalReportPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalReportTitle), LoadResString(sid::CalReportSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    auto* folder = new QHBoxLayout;
    auto* edit = Add<QLineEdit>(IDC_FOLDER);
    // Qt applies this limit to text set by code too, so a longer path from OnBrowse would be cut.
    edit->setMaxLength(260);
    folder->addWidget(edit, 1);
    folder->addWidget(Add<QPushButton>(IDC_BROWSE));
    top->addLayout(folder);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    top->addWidget(Add<QRadioButton>(IDC_HTML));
    top->addWidget(Add<QRadioButton>(IDC_TEXT));
    top->addStretch(1);
    auto* more = new QHBoxLayout;
    more->addStretch(1);
    more->addWidget(Add<QPushButton>(IDC_MORE));
    top->addLayout(more);
    OnClicked(IDC_HTML, [this] { m_format = 0; });
    OnClicked(IDC_TEXT, [this] { m_format = 1; });
    OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
    OnClicked(IDC_MORE, [this] { OnMore(); });
}

void CCalReportPage::OnBrowse()
{
    CFolderDlg dlg(this, CFolderDlg::BIF_RETURNONLYFSDIRS | CFolderDlg::BIF_NEWDIALOGSTYLE);
    dlg.m_strTitle = LoadResString(sid::CalChooseReportFolder);
    // Starts from the edit's text rather than m_folder, which may be older than what the user has
    // typed.
    dlg.m_strPath = Control<QLineEdit>(IDC_FOLDER)->text().toStdString();
    if (dlg.DoModal() != platform::IDOK)
        return;
    // Lives to the end of the function, so it covers the setText below.
    const NotifyBlocker quiet(*this);
    Control<QLineEdit>(IDC_FOLDER)->setText(QString::fromStdString(dlg.m_strPath));
}

// The task kind is read from the sheet's state at each click, so the options opened follow the
// current task.
void CCalReportPage::OnMore()
{
    EditCalReportOptions(m_sheet.State().taskKind, this);
}

void CCalReportPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_FOLDER, m_folder);
}

bool CCalReportPage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    // Any format other than 1 shows as HTML.
    Control<QRadioButton>(m_format == 1 ? IDC_TEXT : IDC_HTML)->setChecked(true);
    // The batch page has its own Report... for each task.
    Item(IDC_MORE)->setVisible(!m_sheet.IsBatch());
    return true;
}

bool CCalReportPage::OnSetActive()
{
    // Set again on each activation because m_format is public and may have changed since
    // OnInitDialog.
    Control<QRadioButton>(m_format == 1 ? IDC_TEXT : IDC_HTML)->setChecked(true);
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}

// The transfer has to come first, since CheckDirectory tests m_folder and not the edit. Returning
// false keeps the page active; after a refused folder the focus goes back to its edit.
bool CCalReportPage::OnKillActive()
{
    if (!UpdateData(true))
        return false;
    if (!CheckDirectory(m_folder)) {
        Item(IDC_FOLDER)->setFocus();
        return false;
    }
    return true;
}
