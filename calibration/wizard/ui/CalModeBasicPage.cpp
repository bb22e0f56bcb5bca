#include "calibration/wizard/ui/CalModeBasicPage.h"

#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

CCalModeBasicPage::CCalModeBasicPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalModeTitle), LoadResString(sid::CalModeSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    for (int i = 0; i < 4; ++i) {
        top->addWidget(Add<QRadioButton>(IDC_VERIFY + i));
        OnClicked(IDC_VERIFY + i, [this, i] { m_modeIndex = i; });
    }
    top->addStretch(1);
}

bool CCalModeBasicPage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    if (m_modeIndex >= 0 && m_modeIndex < 4)
        Control<QRadioButton>(IDC_VERIFY + m_modeIndex)->setChecked(true);
    return true;
}

bool CCalModeBasicPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}

bool CCalModeBasicPage::OnKillActive()
{
    m_sheet.UpdateTaskMask();
    return platform::PropertyPage::OnKillActive();
}
