/*
 * Builds a page with no header from a wrapped title above a wrapped text, sets the title's font
 * when the dialog is initialised, and leaves only Next enabled whenever the page becomes active.
 */
#include "tools/bench/ui/BenchmarkWelcomePage.h"

#include "core/ui/WizardArt.h"
#include "platform/ui/Ids.h"
#include "platform/ui/PropertySheet.h"

#include <QLabel>
#include <QVBoxLayout>

CBenchmarkWelcomePage::CBenchmarkWelcomePage(int templateId, int titleId)
    : platform::PropertyPage(templateId), m_titleId(titleId)
{
    SetHideHeader(true);
    auto* top = new QVBoxLayout(this);
    auto* title = Add<QLabel>(titleId);
    title->setWordWrap(true);
    top->addWidget(title);
    auto* text = Add<QLabel>(platform::IDC_STATIC);
    text->setWordWrap(true);
    top->addWidget(text);
    top->addStretch(1);
}

bool CBenchmarkWelcomePage::OnInitDialog()
{
    Control<QLabel>(m_titleId)->setFont(WizardTitleFont());
    return platform::PropertyPage::OnInitDialog();
}

bool CBenchmarkWelcomePage::OnSetActive()
{
    // When the base refuses activation, the sheet's buttons stay as they are.
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_NEXT);
    return true;
}
