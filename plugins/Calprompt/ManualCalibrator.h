#pragma once

#include "kvx/CalibratorHost.h"
#include "kvx/CalibratorPlugin.h"
#include "plugins/Calprompt/Config.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace calprompt {

// The manual calibrator: stands in for a generator, a DC source and a voltmeter by asking the
// operator. Signal commands become prompts (one equal to the last asked is not repeated), limit
// queries are answered from the settings, and a voltage reading is typed into a dialog. One per
// library; the host calls it from one thread at a time (CONFIGURE and IDENTIFY from the UI
// thread, signals and readings from the calibration worker). Dialogs always run on the UI
// thread.
class CManualCalibrator
{
public:
    static CManualCalibrator& Instance();

    std::int32_t Command(std::uint32_t command, void* record);

    // The prompt memory, in the order the prompts fill it.
    enum PromptState : std::int32_t
    {
        PromptNone = 0,
        PromptInputsDisconnected = 1,
        PromptDcLevel = 2,
        PromptWaveform = 3,
        PromptVoltageMeasured = 4,
    };

private:
    std::int32_t Open(CALIBRATOR_OPEN_PARAMS& open);
    std::int32_t Close();
    std::int32_t Configure();
    std::int32_t Identify(CALIBRATOR_IDENTITY_TEXT* identity) const;
    std::int32_t Reset();
    std::int32_t SetWaveform(const CALIBRATOR_SIGNAL& signal);
    std::int32_t SetDcLevel(const CALIBRATOR_SIGNAL& signal);
    std::int32_t SetTrigger();
    std::int32_t MeasureVoltage(CALIBRATOR_MEASUREMENT* measurement);
    std::int32_t GetDevices(CALIBRATOR_DEVICE_LIST* list) const;

    // The operator's OK (CALIBRATOR_OK) or anything else (CALIBRATOR_ABORTED).
    std::int32_t ShowPrompt(const std::string& text) const;

    struct PromptMemory
    {
        std::int32_t state = PromptNone;
        std::int32_t waveform = 0;
        std::int32_t highImpedance = 0;
        double frequency = 0.0;
        double amplitude = 0.0;
        double level = 0.0;
    };

    CalibratorHost m_host;
    std::filesystem::path m_settingsPath;
    PromptMemory m_prompt;
    CConfig m_config;
    // Opens not yet closed: the library stays mapped after an unload, so the first open of a
    // use starts from the settings a fresh load has.
    int m_openCount = 0;
};

} // namespace calprompt
