#pragma once

#include "acquisition/ui/StreamWizardPage.h"

// "Set transfer options": data source (dual-ported memory or FIFO), display updates, sample
// interleave and sample packing with its mode.
class CStreamOptionsPage : public CStreamWizardPage
{
    Q_OBJECT
public:
    struct Ids
    {
        int dualPorted, fifo, updateDisplay, interleave, packing, packLabel, packCombo;
    };
    CStreamOptionsPage(int templateId, CStreamPropSheet& sheet, const Ids& ids);

    std::int32_t UpdateDisplay = 0;
    std::int32_t Interleave = 0;
    std::int32_t Packing = 0;
    std::int32_t DataSource = 0; // 0 dual-ported memory, 1 FIFO

    const Ids& ControlIds() const { return m_ids; }

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;

private:
    void UpdatePacking();
    // The memory wizard: dual-ported memory whenever the board takes the mode's flags.
    void ChooseDataSource();

    Ids m_ids;
    bool m_ready = false;
};
