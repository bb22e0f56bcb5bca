/*
 * Builds a page with no header from a wrapped title above a wrapped text, gives the title its font
 * once the dialog is initialised, and hands the page's buttons to the sheet on activation.
 */
#include "tools/bench/ui/BenchmarkTitlePage.h"

#include "core/ui/WizardArt.h"
#include "platform/ui/PropertySheet.h"

#include <QLabel>
#include <QVBoxLayout>

CBenchmarkTitlePage::CBenchmarkTitlePage(int templateId, int titleId, std::uint32_t buttons)
    : platform::PropertyPage(templateId), m_titleId(titleId), m_buttons(buttons)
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

bool CBenchmarkTitlePage::OnInitDialog()
{
    Control<QLabel>(m_titleId)->setFont(WizardTitleFont());
    return platform::PropertyPage::OnInitDialog();
}

bool CBenchmarkTitlePage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    // Set on activation because the buttons belong to the sheet its pages share.
    Sheet()->SetWizardButtons(m_buttons);
    return true;
}
