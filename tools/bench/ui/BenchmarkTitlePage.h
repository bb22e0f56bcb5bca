#pragma once

#include "platform/ui/Ids.h"
#include "platform/ui/PropertyPage.h"

#include <cstdint>

// The welcome or finish page of a benchmark or verification wizard: no header, its title in the
// wizards' title font beside the watermark, and the page's buttons (a welcome page: only Next).
class CBenchmarkTitlePage : public platform::PropertyPage
{
    Q_OBJECT
public:
    CBenchmarkTitlePage(int templateId, int titleId, std::uint32_t buttons = platform::PSWIZB_NEXT);
    bool OnInitDialog() override;
    bool OnSetActive() override;

private:
    int m_titleId;
    std::uint32_t m_buttons;
};
