/*
 * Ends the wizard with a title page offering Back and Finish.
 */
#include "tools/bench/ui/DvFinishPage.h"

#include "tools/bench/ui/DvFilePage.h"

CDvFinishPage::CDvFinishPage()
    : CBenchmarkTitlePage(IDD, 1854, platform::PSWIZB_BACK | platform::PSWIZB_FINISH)
{
}

int CDvFinishPage::OnWizardBack()
{
    return CDvFilePage::IDD;
}
