#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>
#include <string>

class CStreamPropSheet;
struct StreamWizardData;

// A page of a streaming wizard: its header texts, its place in the wizard's navigation and the
// shared block. Finish on any page runs the page's own checks, then the sheet's.
class CStreamWizardPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    CStreamWizardPage(int templateId, CStreamPropSheet& sheet);
    ~CStreamWizardPage() override;

    // The wizard buttons this page shows (PSWIZB_* flags).
    void SetButtons(std::uint32_t flags) { m_buttons = flags; }
    // The template ids Back and Next go to; 0 is the neighbouring page.
    void SetTargets(int back, int next)
    {
        m_back = back;
        m_next = next;
    }

    bool OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;
    bool OnWizardFinish() override;

protected:
    CStreamPropSheet& Wizard() const { return m_wizard; }
    StreamWizardData& Data() const;
    // The control that gets the focus after a refused check.
    void FocusControl(int id);
    // "Please enter an integer between %u and %u" and the focus on id.
    void RefuseRange(int id, std::uint32_t lower, std::uint32_t upper);

private:
    CStreamPropSheet& m_wizard;
    std::uint32_t m_buttons;
    int m_back = 0;
    int m_next = 0;
};
