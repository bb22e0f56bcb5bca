#pragma once

#include "platform/ui/PropertyPage.h"

// The verification wizard's finish page (template 277): Back returns to the file page to check
// another file.
class CDvFinishPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 277;
    CDvFinishPage();
    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardBack() override;
};
