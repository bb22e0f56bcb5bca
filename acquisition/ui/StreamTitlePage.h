#pragma once

#include "acquisition/ui/StreamWizardPage.h"

// The welcome and completion pages of a streaming wizard: no header, the watermark beside a
// large title; the welcome page has its do-not-show-again check.
class CStreamTitlePage : public CStreamWizardPage
{
    Q_OBJECT
public:
    // check: 0 for the completion page.
    CStreamTitlePage(int templateId, CStreamPropSheet& sheet, int titleId, int checkId);

    std::int32_t HideWelcome = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    int OnWizardBack() override;

private:
    int m_checkId;
};
