#pragma once

#include "kvx/CalibratorHost.h"
#include "kvx/CalibratorPlugin.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cablecue {

// The manual switch matrix: instead of switching relays it tells the operator which cables to
// plug and unplug, comparing each request with the connections asked for last. One per
// library; the host calls it from one thread at a time (CONFIGURE from the UI thread, the
// switch requests from the calibration worker).
class CManualSwitch
{
public:
    // The dates a device without a calibration record reports: none, and due in 9999.
    static constexpr CALIBRATOR_DATE kNoCalibrationDate = 0;
    static constexpr CALIBRATOR_DATE kNeverDueDate = 0x0101270F; // 9999-01-01

    static CManualSwitch& Instance();

    std::int32_t Command(std::uint32_t command, void* record);

    // The prompt for going from the current connections to the requested ones; empty when
    // they hold the same paths.
    static std::string ConnectionsText(const std::vector<CALIBRATOR_SWITCH_PATH>& current,
                                       const std::vector<CALIBRATOR_SWITCH_PATH>& requested);

private:
    std::int32_t Open(CALIBRATOR_OPEN_PARAMS& open);
    std::int32_t Close();
    std::int32_t Configure();
    std::int32_t GetSwitchInfo(CALIBRATOR_SWITCH_MATRIX* matrix) const;
    std::int32_t PromptConnections(const CALIBRATOR_SWITCH_MATRIX& matrix);
    std::int32_t GetDevices(CALIBRATOR_DEVICE_LIST* list) const;

    CalibratorHost m_host; // its log function kept from open to close; nothing is logged
    std::filesystem::path m_settingsPath;
    CALIBRATOR_DATE m_calibrationDate = 0;
    CALIBRATOR_DATE m_dueDate = 0;
    std::vector<CALIBRATOR_SWITCH_PATH> m_connections;
    // Opens not yet closed: the library stays mapped after an unload, so the first open of a
    // use starts from no connections, as a fresh load does.
    int m_openCount = 0;
};

} // namespace cablecue
