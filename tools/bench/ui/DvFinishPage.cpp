#include "tools/bench/ui/DvFinishPage.h"

#include "core/ui/WizardArt.h"
#include "platform/ui/Ids.h"
#include "platform/ui/PropertySheet.h"
#include "tools/bench/ui/DvFilePage.h"

#include <QLabel>
#include <QVBoxLayout>

CDvFinishPage::CDvFinishPage() : platform::PropertyPage(IDD)
{
    SetHideHeader(true);
    auto* top = new QVBoxLayout(this);
    auto* title = Add<QLabel>(1854);
    title->setWordWrap(true);
    top->addWidget(title);
    auto* text = Add<QLabel>(platform::IDC_STATIC);
    text->setWordWrap(true);
    top->addWidget(text);
    top->addStretch(1);
}

bool CDvFinishPage::OnInitDialog()
{
    Control<QLabel>(1854)->setFont(WizardTitleFont());
    return platform::PropertyPage::OnInitDialog();
}

bool CDvFinishPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_FINISH);
    return true;
}

int CDvFinishPage::OnWizardBack()
{
    return CDvFilePage::IDD;
}
