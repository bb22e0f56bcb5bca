#include "calibration/wizard/ui/CalReportPage.h"

#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "core/ui/CheckDirectory.h"
#include "platform/ui/DataExchange.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

CCalReportPage::CCalReportPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalReportTitle), LoadResString(sid::CalReportSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    top->addWidget(Add<QLineEdit>(IDC_FOLDER));
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    top->addWidget(Add<QRadioButton>(IDC_HTML));
    top->addWidget(Add<QRadioButton>(IDC_TEXT));
    top->addStretch(1);
    OnClicked(IDC_HTML, [this] { m_format = 0; });
    OnClicked(IDC_TEXT, [this] { m_format = 1; });
}

void CCalReportPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_FOLDER, m_folder);
}

bool CCalReportPage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    Control<QRadioButton>(m_format == 1 ? IDC_TEXT : IDC_HTML)->setChecked(true);
    return true;
}

bool CCalReportPage::OnSetActive()
{
    Control<QRadioButton>(m_format == 1 ? IDC_TEXT : IDC_HTML)->setChecked(true);
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}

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
