#pragma once

#include "kvx/CalibratorPlugin.h"
#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

namespace calprompt {

class CNumSpinCtrl;

// "Configure Manual Plugin" (template 8000): the manual calibrator's identity, calibration
// dates, output limits and the no-prompt option. The caller sets the members (frequencies in
// MHz), runs the dialog and reads them back after OK.
class CConfigDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 8000,
        IDC_MANUFACTURER = 8000,
        IDC_MODEL = 8001,
        IDC_SERIAL_NUMBER = 8002,
        IDC_MIN_FREQUENCY = 8003,
        IDC_MAX_FREQUENCY = 8004,
        IDC_MIN_LEVEL = 8005,
        IDC_MAX_LEVEL = 8006,
        IDC_SPIN_MIN_LEVEL = 8007,
        IDC_SPIN_MAX_LEVEL = 8008,
        IDC_SPIN_MIN_FREQUENCY = 8009,
        IDC_SPIN_MAX_FREQUENCY = 8010,
        IDC_MIN_AMPLITUDE = 8011,
        IDC_SPIN_MIN_AMPLITUDE = 8012,
        IDC_MAX_AMPLITUDE = 8013,
        IDC_SPIN_MAX_AMPLITUDE = 8014,
        IDC_SPIN_MIN_TRIGGER = 8015,
        IDC_SPIN_MAX_TRIGGER = 8016,
        IDC_LAST_CALIBRATION = 8017,
        IDC_NEXT_CALIBRATION = 8018,
        IDC_MIN_TRIGGER = 8019,
        IDC_NO_PROMPT = 8020,
        IDC_MAX_TRIGGER = 8021,
    };
    // The frequency boxes' ceiling: the settings file holds at most 1e12 Hz.
    static constexpr double kMaxFrequencyMHz = 1e6;

    explicit CConfigDlg(QWidget* parent = nullptr);

    double MaxFrequency = 0.0; // MHz
    double MaxLevel = 0.0;     // V
    double MinFrequency = 0.0;
    double MinLevel = 0.0;
    std::string Manufacturer;
    std::string Model;
    std::string SerialNumber;
    double MaxAmplitude = 0.0; // Vpp
    double MinAmplitude = 0.0;
    double MaxTrigger = 0.0; // V
    double MinTrigger = 0.0;
    std::int32_t NoPrompt = 0;
    CALIBRATOR_DATE LastCalDate = 0;
    CALIBRATOR_DATE NextCalDate = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    void OnOK() override;
};

} // namespace calprompt
