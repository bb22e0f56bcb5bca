/*
 * Gives a sheet's page its default behaviour: controls are loaded on creation and on later
 * activations, and stored on leaving. The sheet calls Create before the first activation and Reset
 * at each opening.
 */
#include "platform/ui/PropertyPage.h"

#include "platform/ui/PropertySheet.h"

namespace platform {

PropertyPage::PropertyPage(int templateId, const TextCatalog& texts)
    : QWidget(nullptr), ControlSite(this, templateId, texts)
{
}

PropertyPage::~PropertyPage()
{
    // The sheet must drop its entry and tab before the page is gone.
    if (m_sheet)
        m_sheet->Forget(this);
}

std::string PropertyPage::Caption() const
{
    return m_caption.empty() ? TemplateText(0) : m_caption;
}

void PropertyPage::SetModified(bool changed)
{
    m_modified = changed;
    if (m_sheet)
        m_sheet->UpdateApplyButton();
}

void PropertyPage::Create()
{
    NotifyBlocker blocker(*this);
    m_created = true;
    m_firstSetActive = true;
    OnInitDialog();
}

void PropertyPage::Reset()
{
    // Makes the next activation run Create, and so OnInitDialog, again.
    m_created = false;
    m_modified = false;
}

bool PropertyPage::OnInitDialog()
{
    UpdateData(false);
    return true;
}

bool PropertyPage::OnSetActive()
{
    // Create has just loaded the controls, so the first activation does not load them twice.
    if (m_firstSetActive)
        m_firstSetActive = false;
    else
        UpdateData(false);
    return true;
}

bool PropertyPage::OnKillActive()
{
    return UpdateData(true);
}

bool PropertyPage::OnApply()
{
    OnOK();
    return true;
}

void PropertyPage::OnOK() {}

void PropertyPage::OnReset()
{
    OnCancel();
}

void PropertyPage::OnCancel() {}

bool PropertyPage::OnQueryCancel()
{
    return true;
}

int PropertyPage::OnWizardBack()
{
    return 0;
}

int PropertyPage::OnWizardNext()
{
    return 0;
}

bool PropertyPage::OnWizardFinish()
{
    return true;
}

} // namespace platform
