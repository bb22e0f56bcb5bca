#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CBoard;

// The modal "AutoDMA Options" dialog of Configure Acquire: the AutoDMA mode (traditional, no
// pretrigger samples, coprocessor passthrough), the data source (dual-ported memory or FIFO)
// and the record headers, footers, sample interleave and packing, offering only what the
// master board supports. The mode goes into the AutoDmaMode setting as soon as it is shown,
// also when the dialog is then cancelled; the other members are the opener's to store.
class CAdmaOptionsDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 218
    };
    static constexpr int IDC_SOURCE_DUAL = 1620;
    static constexpr int IDC_SOURCE_FIFO = 1621;
    static constexpr int IDC_MODE_TRADITIONAL = 1624;
    static constexpr int IDC_MODE_NPT = 1625;
    static constexpr int IDC_MODE_PASSTHROUGH = 1626;
    static constexpr int IDC_HEADERS = 1553;
    static constexpr int IDC_FOOTERS = 1554;
    static constexpr int IDC_INTERLEAVE = 1552;
    static constexpr int IDC_PACKING = 1555;
    static constexpr int IDC_PACK_MODE_LABEL = 2262;
    static constexpr int IDC_PACK_MODE = 2261;

    explicit CAdmaOptionsDlg(QWidget* parent = nullptr);
    ~CAdmaOptionsDlg() override;

    std::int32_t RecordHeaders = 0;
    std::int32_t Footers = 0;
    std::int32_t SampleInterleave = 0;
    std::int32_t SamplePacking = 0;
    std::int32_t Mode = 0; // 0 traditional, 1 no pretrigger samples, 2 coprocessor passthrough
    std::int32_t FifoSource = 0;
    std::int32_t PackMode = 1;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;

private:
    void InitSamplePackingComboBox();
    void UpdateControls();
    void SetMode(int mode);
};
