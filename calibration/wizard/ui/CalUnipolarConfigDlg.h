/*
 * Declares an options dialog that holds its own copy of two unipolar settings, so edits reach a
 * CCalConfig only through StoreTo.
 */
#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "Unipolar Position Options": the pass range and logging of the unipolar position task.
class CCalUnipolarConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 301
    };
    static constexpr int IDC_PASS_RANGE = 2039;
    static constexpr int IDC_PASS_RANGE_SPIN = 2040;
    static constexpr int IDC_DEBUG = 2041;
    static constexpr int IDC_RESET = 2038;

    explicit CCalUnipolarConfigDlg(QWidget* parent = nullptr);
    ~CCalUnipolarConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    // The initial 0 is below the accepted minimum of 0.1, so LoadFrom has to supply a value before
    // the dialog's input can pass unchanged.
    double UnipolarPassRange_percent = 0;
    std::int32_t UnipolarEnableTrace = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;
};
