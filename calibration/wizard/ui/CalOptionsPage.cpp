#include "calibration/wizard/ui/CalOptionsPage.h"

#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QVBoxLayout>

CCalOptionsPage::CCalOptionsPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalOptionsTitle), LoadResString(sid::CalOptionsSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    top->addStretch(1);
}

bool CCalOptionsPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}
