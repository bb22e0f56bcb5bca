#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>

namespace platform {
class SpinButton;
}

// The verification options (template 274): the channel, the buffer size in K samples, the
// error level in percent of full scale with its limit in LSB of the file's bits, and the number
// of errors after which the run stops.
class CDvOptionsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 274;
    enum : int
    {
        IDC_ERROR_LEVEL = 1863,
        IDC_ERROR_LEVEL_SPIN = 1864,
        IDC_ERROR_LSB = 1873,
        IDC_CHANNEL = 1889,
        IDC_CHANNEL_SPIN = 1890,
        IDC_BUFFER = 1891,
        IDC_BUFFER_SPIN = 1892,
        IDC_ERRORS = 1893,
        IDC_ERRORS_SPIN = 1894,
    };
    CDvOptionsPage();

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardBack() override;

    // 2^(bits - 1) x percent / 100, truncated.
    static std::uint32_t LimitLsb(std::uint32_t bits, double percent);

    double ErrorLevel = 5.0;
    std::uint32_t ErrorLsb = 0;
    std::int32_t Channel = 1;
    std::int32_t BufferSize = 64;
    std::int64_t MaxErrors = 1000;
    std::uint32_t BitsPerSample = 16;
    std::uint32_t ChannelCount = 16;
    bool FileChecked = false;

private:
    void ShowLimit();

    platform::SpinButton* m_levelSpin;
    platform::SpinButton* m_channelSpin;
    platform::SpinButton* m_bufferSpin;
    platform::SpinButton* m_errorsSpin;
};
