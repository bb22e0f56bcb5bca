#pragma once

#include "platform/ui/Dialog.h"

// "Configure SimCalibrator Plugin": the simulated calibrator's frequency and level limits,
// edited modally when the calibrator is asked to configure itself.
class CSimCalibratorDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 269
    };
    static constexpr int IDC_MIN_FREQUENCY = 1803;
    static constexpr int IDC_MAX_FREQUENCY = 1804;
    static constexpr int IDC_MIN_LEVEL = 1805;
    static constexpr int IDC_MAX_LEVEL = 1806;
    static constexpr int IDC_IDENTIFY = 1998;

    explicit CSimCalibratorDlg(QWidget* parent = nullptr);

    // Installs this dialog as the simulated calibrator's configuration dialog.
    static void Install();

    double MinFrequency = 10.0;
    double MaxFrequency = 2e7;
    double MinLevel = -10.0;
    double MaxLevel = 10.0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    void OnOK() override;
};
