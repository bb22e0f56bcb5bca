#pragma once

#include "platform/ui/PropertyPage.h"

// The welcome page of a benchmark or verification wizard: its title in the wizards' title font
// beside the watermark; only Next.
class CBenchmarkWelcomePage : public platform::PropertyPage
{
    Q_OBJECT
public:
    CBenchmarkWelcomePage(int templateId, int titleId);
    bool OnInitDialog() override;
    bool OnSetActive() override;

private:
    int m_titleId;
};
