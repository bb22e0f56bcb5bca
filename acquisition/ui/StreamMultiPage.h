#pragma once

#include "acquisition/ui/StreamWizardPage.h"

namespace platform {
class SpinButton;
}

// "Set multiple record options": samples per record, records per transfer, transfers, record
// headers, checked against the master board's limits and record-size alignment.
class CStreamMultiPage : public CStreamWizardPage
{
    Q_OBJECT
public:
    struct Ids
    {
        int samples, samplesSpin, headers, records, recordsSpin, transfers, transfersSpin, total;
    };
    CStreamMultiPage(int templateId, CStreamPropSheet& sheet, const Ids& ids);

    std::uint32_t SamplesPerRecord = 1024;
    std::int32_t RecordsPerTransfer = 1;
    std::int32_t TransfersPerAcquisition = 1;
    std::int32_t EnableHeaders = 0;
    bool HeadersSupported = true;
    std::uint32_t MinSamplesPerRecord = 16;
    std::uint32_t MaxSamplesPerRecord = 0x3FFFFFFF;
    std::int32_t MaxRecordsPerTransfer = 100;
    std::int64_t MaxSamplesPerTransfer = 0x40000000;
    bool Npt = false;

    const Ids& ControlIds() const { return m_ids; }
    // The controls and totals from the members (after the sheet changed them).
    void ShowValues();

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

private:
    void UpdateTotal();
    void ReadEdits();
    bool CheckAlignment();

    Ids m_ids;
    platform::SpinButton* m_samplesSpin;
    platform::SpinButton* m_recordsSpin;
    platform::SpinButton* m_transfersSpin;
};
