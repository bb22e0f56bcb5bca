/*
 * Gives the wizard pages their common navigation: activation hands the page's button flags to the
 * sheet, Back and Next return stored target ids, and Finish defers to the sheet's validation.
 * Shared data is reached through the sheet, so the sheet must outlive its pages.
 */
#include "acquisition/ui/StreamWizardPage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "core/ResString.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QLineEdit>
#include <QWidget>

CStreamWizardPage::CStreamWizardPage(int templateId, CStreamPropSheet& sheet)
    : platform::PropertyPage(templateId), m_wizard(sheet),
      m_buttons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT)
{
}

CStreamWizardPage::~CStreamWizardPage() = default;

StreamWizardData& CStreamWizardPage::Data() const
{
    return m_wizard.Data();
}

bool CStreamWizardPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    // The buttons belong to the sheet, so each activation sets them again over those of the
    // previous page.
    if (Sheet())
        Sheet()->SetWizardButtons(m_buttons);
    return true;
}

int CStreamWizardPage::OnWizardBack()
{
    return m_back;
}

int CStreamWizardPage::OnWizardNext()
{
    return m_next;
}

bool CStreamWizardPage::OnWizardFinish()
{
    return m_wizard.ValidateFinish();
}

void CStreamWizardPage::FocusControl(int id)
{
    if (QWidget* control = Item(id)) {
        control->setFocus(Qt::OtherFocusReason);
        // Selecting the text lets the next keystroke replace the refused entry.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}

void CStreamWizardPage::RefuseRange(int id, std::uint32_t lower, std::uint32_t upper)
{
    platform::AfxMessageBox(FormatResString(sid::EnterUnsignedBetween, lower, upper),
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
    FocusControl(id);
}
