/*
 * Offers four modes as radios and routes the wizard by the choice. A click stores Mode, and
 * leaving with Next copies it to the shared data together with the page that follows.
 */
#include "acquisition/ui/StreamModePage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamWizardData.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "core/LogFile.h"
#include "platform/ui/Ids.h"

#include <QRadioButton>
#include <QVBoxLayout>

CStreamModePage::CStreamModePage(int templateId, CStreamPropSheet& sheet, int firstRadio)
    : CStreamWizardPage(templateId, sheet), m_firstRadio(firstRadio)
{
    auto* top = new QVBoxLayout(this);
    for (int mode = 0; mode < 4; ++mode) {
        auto* radio = Add<QRadioButton>(RadioId(mode));
        top->addWidget(radio);
        OnClicked(RadioId(mode), [this, mode] { Mode = mode; });
    }
    top->addStretch(1);
    SetButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT | platform::PSWIZB_FINISH);
}

bool CStreamModePage::OnInitDialog()
{
    const StreamWizardHost& host = Wizard().Host();
    // Without a board nothing can be asked about its modes, so the radios keep their state and
    // Mode is left alone.
    if (!host.boardPresent) {
        if (Wizard().IsMemoryWizard())
            LogPrintf("CStmModePage::OnInitDialog() could not retrieve board\n");
        return true;
    }
    Item(RadioId(0))->setEnabled(host.modeSupported && host.modeSupported(0x400));
    const bool traditional = host.modeSupported && host.modeSupported(0);
    Item(RadioId(2))->setEnabled(traditional);
    // A stored mode 2 moves to mode 3 when the board lacks it; OnSetActive then checks the radio
    // for the corrected value.
    if (Mode == 2 && !traditional)
        Mode = 3;
    return true;
}

bool CStreamModePage::OnSetActive()
{
    if (Mode >= 0 && Mode < 4)
        Control<QRadioButton>(RadioId(Mode))->setChecked(true);
    return CStreamWizardPage::OnSetActive();
}

int CStreamModePage::OnWizardNext()
{
    Data().mode = Mode;
    // Modes 0 and 1 go to the single page, 2 and 3 to the multi page.
    Data().pageAfterMode = Mode < 2 ? Wizard().SinglePageId() : Wizard().MultiPageId();
    return Data().pageAfterMode;
}
