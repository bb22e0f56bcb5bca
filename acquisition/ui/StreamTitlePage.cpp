/*
 * Builds a page that serves as either end of a streaming wizard, with a nonzero check id selecting
 * the welcome variant. That one id decides whether a check box is laid out, which buttons show,
 * whether HideWelcome is exchanged and where Back leads.
 */
#include "acquisition/ui/StreamTitlePage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamWizardData.h"
#include "core/ResString.h"
#include "core/ui/WizardArt.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>


CStreamTitlePage::CStreamTitlePage(int templateId, CStreamPropSheet& sheet, int titleId, int checkId)
    : CStreamWizardPage(templateId, sheet), m_checkId(checkId)
{
    SetHideHeader(true);
    auto* top = new QVBoxLayout(this);
    auto* title = Add<QLabel>(titleId);
    title->setFont(WizardTitleFont());
    title->setWordWrap(true);
    top->addWidget(title);
    // The stretch takes the spare height, so the check box sits at the bottom.
    top->addStretch(1);
    if (checkId)
        top->addWidget(Add<QCheckBox>(checkId));
    SetButtons(checkId ? platform::PSWIZB_NEXT | platform::PSWIZB_DISABLEDFINISH
                       : platform::PSWIZB_BACK | platform::PSWIZB_FINISH);
}

void CStreamTitlePage::DoDataExchange(platform::DataExchange& dx)
{
    // Without a check box there is no control to exchange, and HideWelcome keeps its value.
    if (m_checkId)
        DDX_Check(dx, m_checkId, HideWelcome);
}

int CStreamTitlePage::OnWizardBack()
{
    if (m_checkId)
        return 0;
    // The completion page goes back to Export when saving, else to File.
    return Data().save ? Wizard().ExportPageId() : Wizard().FilePageId();
}
