#pragma once

#include "acquisition/ui/StreamWizardPage.h"

#include <string>

namespace platform {
class SpinButton;
}

// "Set single record options": samples per transfer in K or M units and the transfers of a
// run, with the total samples per channel.
class CStreamSinglePage : public CStreamWizardPage
{
    Q_OBJECT
public:
    struct Ids
    {
        int count, countSpin, unit, transfers, transfersSpin, total;
    };
    CStreamSinglePage(int templateId, CStreamPropSheet& sheet, const Ids& ids);

    std::int64_t SamplesPerTransfer = 4096;
    std::int32_t Unit = 1; // 0 K, 1 M
    std::int32_t Count = 4;
    std::int32_t TransfersPerAcquisition = 1;
    std::int64_t MaxSamplesPerTransfer = 0x800000;

    const Ids& ControlIds() const { return m_ids; }
    // The displayed count from the samples per transfer, and the total.
    void ShowSamplesPerTransfer();
    static std::int64_t UnitSamples(int unit) { return unit == 1 ? 1048576 : 1024; }
    // The total rule of both record pages: "%.4lf T", "%.4g G", "%.4g M", "%.4g K" or the number.
    static std::string TotalText(std::int64_t value);

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnKillActive() override;

private:
    void UpdateTotal();
    void CountEdited();

    Ids m_ids;
    platform::SpinButton* m_countSpin;
    platform::SpinButton* m_transfersSpin;
};
