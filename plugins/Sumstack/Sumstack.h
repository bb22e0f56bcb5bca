#pragma once

#include "platform/Format.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/PluginSettingsField.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct BOARD_SETTINGS;
class CCaptureBuffer;
struct PLUGIN_BEGIN_PARAMS;
struct PLUGIN_OPEN_PARAMS;
struct PLUGIN_CONFIGURE_PARAMS;

// The accumulator plugin ("Sumstack"): one row of 64-bit sums per board and channel, one sum
// per sample position, to which every captured record of that channel is added. It leaves the
// first records of a run out, saves the sums every so many records and at the end of the run
// (volts or sums, binary or text), and shows nothing, the captures, or the accumulated
// waveform in the board's codes. One per library (Instance()).
class CSumstack
{
public:
    struct Settings
    {
        std::int32_t RecordsBeforeAccumulate = 0;
        std::int32_t DisplayMode = 2;
        std::int32_t DisplayScale_percent = 100;
        std::int32_t RecordsBetweenDisplayUpdates = 0;
        std::int32_t SaveAccumulatorsToFile = 1;
        std::string Directory;
        std::int32_t FileFormat = 2;
        std::int32_t RecordsToAccumulate = 1000000;
    };
    static const CPluginSettingsField<Settings> kSettingsTable[8];

    struct Accumulator
    {
        bool disabled = true;
        double fullScaleVolts = 0; // half the range times the probe
        double offsetVolts = 0;    // the range offset times the probe
        std::vector<std::int64_t> sums;
        std::uint32_t recordsSeen = 0;
        std::uint32_t recordsAccumulated = 0;
        std::string fileName;
    };

    static CSumstack& Instance();

    std::int32_t Open(const PLUGIN_OPEN_PARAMS& params);
    std::int32_t Close();
    std::int32_t BeginAcquisition(const PLUGIN_BEGIN_PARAMS* params);
    std::int32_t ApplySettings(const BOARD_SETTINGS* settings);
    std::int32_t DisplayCapture(CCaptureBuffer* buffer);
    std::int32_t EndAcquisition();
    std::int32_t Configure(const PLUGIN_CONFIGURE_PARAMS* params);
    std::int32_t GetLastError(char16_t* text);

    bool ReadSettings();
    bool WriteSettings() const;
    Settings& GetSettings() { return m_settings; }
    const std::vector<Accumulator>& Accumulators() const { return m_acc; }

    // Logs the line; one that begins with "[" is kept as the last error too.
    template <class... A> void Fail(const char* format, const A&... args)
    {
        FailLine(platform::Format(format, args...));
    }
    void FailLine(const std::string& text);

private:
    bool AccumulateCapture(CCaptureBuffer& b);
    bool AddRecord(CCaptureBuffer& b, int record, int channel, Accumulator& acc);
    void WriteAccumulatedDisplay(CCaptureBuffer& b);
    bool SaveAccumulators();
    bool WriteAccumulator(const Accumulator& acc, const std::string& path);
    void ClearCounts();
    double Volts(const Accumulator& acc, std::int64_t sum) const;

    Settings m_settings;
    std::filesystem::path m_settingsPath;
    std::string m_lastError;

    int m_channelsPerBoard = 0; // of the run
    int m_boardCount = 0;
    int m_setChannelsPerBoard = 0; // of the allocation, which addresses the accumulators
    int m_setBoardCount = 0;
    std::uint32_t m_samples = 0;
    std::vector<Accumulator> m_acc;
    int m_bits = 16;
    int m_bytes = 2;
    bool m_method1 = false;
    int m_accumulation = 0;
    std::optional<CPluginHost::LocalTime> m_setTime; // of the first save after loading
    std::int64_t m_displayThreshold = 0;
};
