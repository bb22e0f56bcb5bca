#include "calibration/wizard/ui/CalModeBatchPage.h"

#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QVBoxLayout>

CCalModeBatchPage::CCalModeBatchPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalBatchTitle), LoadResString(sid::CalBatchSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    top->addStretch(1);
}

bool CCalModeBatchPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}

bool CCalModeBatchPage::OnKillActive()
{
    m_sheet.UpdateTaskMask();
    return platform::PropertyPage::OnKillActive();
}
