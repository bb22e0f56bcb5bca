#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

// "Impedance Control Options": the parasitic impedance the impedance measurement allows for.
// The dialog checks no range; the settings reader keeps it within 0 to 50 ohms.
class CCalImpedanceConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 330
    };
    static constexpr int IDC_IMPEDANCE = 2310;
    static constexpr int IDC_RESET = 2311;

    explicit CCalImpedanceConfigDlg(QWidget* parent = nullptr);
    ~CCalImpedanceConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    double ImpedanceCorrection_ohms = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    void ResetSettings(CCalConfig& config) override;
};
