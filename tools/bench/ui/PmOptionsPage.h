#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>

namespace platform {
class SpinButton;
}

// The pulse measurement options (template 328): the channel and the threshold level in percent
// of full scale.
class CPmOptionsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 328;
    enum : int
    {
        IDC_CHANNEL = 2296,
        IDC_CHANNEL_SPIN = 2297,
        IDC_LEVEL = 2298,
        IDC_LEVEL_SPIN = 2299,
    };
    CPmOptionsPage();

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardBack() override;

    std::int32_t Channel = 1;
    std::int32_t Level = 0;

private:
    platform::SpinButton* m_channelSpin;
    platform::SpinButton* m_levelSpin;
};
