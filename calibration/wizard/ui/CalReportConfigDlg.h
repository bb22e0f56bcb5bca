#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "Calibration Report Options": the report layout of the tasks without a report dialog of
// their own.
class CCalReportConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 283
    };
    static constexpr int IDC_TABLE_PER_CHANNEL = 1895;
    static constexpr int IDC_SHOW_DAC_VALUES = 1896;
    static constexpr int IDC_RESET = 1897;

    explicit CCalReportConfigDlg(QWidget* parent = nullptr);
    ~CCalReportConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    std::int32_t CreateOneTablePerChannel = 0;
    std::int32_t ShowDacValues = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    void ResetSettings(CCalConfig& config) override;
};
