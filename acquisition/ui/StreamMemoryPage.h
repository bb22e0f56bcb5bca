#pragma once

#include "acquisition/ui/StreamWizardPage.h"

namespace platform {
class SpinButton;
}

// "Set system memory options" of the memory wizard: the share of free memory the run may use
// and how many transfers fit in it.
class CStreamMemoryPage : public CStreamWizardPage
{
    Q_OBJECT
public:
    static constexpr int IDC_FREE = 2069;
    static constexpr int IDC_PERCENT = 2089;
    static constexpr int IDC_PERCENT_SPIN = 2090;
    static constexpr int IDC_MAX_TRANSFERS = 2137;
    static constexpr int IDC_TRANSFERS = 2138;

    CStreamMemoryPage(int templateId, CStreamPropSheet& sheet);

    std::int32_t Percent = 90;
    std::int32_t TransfersToMake = 0; // 0: all; set by the Finish check

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;

private:
    void UpdateMaximum();

    platform::SpinButton* m_spin;
};
