/*
 * Lays out a title and a text that both wrap to the page's width, and sets the wizard's buttons
 * each time the page becomes active.
 */
#include "calibration/wizard/ui/CalWelcomePage.h"

#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ui/WizardArt.h"

#include <QLabel>
#include <QVBoxLayout>

CCalWelcomePage::CCalWelcomePage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHideHeader(true);
    auto* top = new QVBoxLayout(this);
    auto* title = Add<QLabel>(IDC_TITLE);
    title->setFont(WizardTitleFont());
    title->setWordWrap(true);
    top->addWidget(title);
    auto* text = Add<QLabel>(platform::IDC_STATIC);
    text->setWordWrap(true);
    top->addWidget(text);
    top->addStretch(1);
}

bool CCalWelcomePage::OnSetActive()
{
    // Back is left out because no page comes before this one.
    m_sheet.SetWizardButtons(platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}
