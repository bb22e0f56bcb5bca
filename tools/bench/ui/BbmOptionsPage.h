#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>
#include <functional>

namespace platform {
class SpinButton;
}

// The bus benchmark's options (template 252): samples per transfer as a number and a K or M
// unit, transfers per acquisition, and the totals they make with the enabled channels; "..."
// opens Configure Input and counts the channels again. Leaving the page refuses samples per
// transfer outside the board's limits; the product is taken in 64 bits before it is stored.
class CBbmOptionsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 252;
    enum : int
    {
        IDC_SAMPLES = 1734,
        IDC_SAMPLES_SPIN = 1735,
        IDC_UNIT = 1736,
        IDC_TRANSFERS = 1737,
        IDC_TRANSFERS_SPIN = 1738,
        IDC_CHANNELS = 1739,
        IDC_CONFIGURE_INPUT = 1740,
        IDC_TOTAL_SAMPLES = 1741,
        IDC_TOTAL_BYTES = 1742,
    };

    CBbmOptionsPage();
    ~CBbmOptionsPage() override;

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

    // Samples of one unit: 1024 for K (0), 1048576 for M (1).
    static std::int64_t UnitSamples(int unit) { return unit == 1 ? 1048576 : 1024; }

    std::int32_t UnitIndex = 1;
    std::int32_t SamplesValue = 1;
    std::int32_t TransfersPerAcquisition = 100;
    std::int32_t BytesPerSample = 2;
    std::int32_t SamplesPerTransfer = 1048576;
    std::int32_t MinSamplesPerTransfer = 1024;
    std::int32_t MaxSamplesPerTransfer = 8388608;
    std::int32_t EnabledChannels = 0;
    std::int64_t BytesPerAcquisition = 0;

    // Runs the Configure Input dialog modally (set by the opener).
    std::function<void()> configureInput;

private:
    // The product of the typed value and unit, 64-bit (a value the page refuses may not fit).
    std::int64_t TypedSamplesPerTransfer() const;
    void Recount();
    void ShowTotals();

    platform::SpinButton* m_samplesSpin;
    platform::SpinButton* m_transfersSpin;
};
