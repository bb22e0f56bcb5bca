#pragma once

#include "plugins/Lagstep/DelaySettings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

struct PLUGIN_OPEN_PARAMS;

// The debug delay plugin ("Lagstep"): at chosen steps of every run it pauses the calling thread
// and logs one register of every board. The settings are written by the dialog on the UI
// thread and read by the steps on the engine's worker: each value is an atomic, so a change
// applies from the next command on. One per library (Instance()).
class CDebugDelay
{
public:
    static constexpr std::size_t kErrorTextLength = 256;

    static CDebugDelay& Instance();

    std::int32_t Open(const PLUGIN_OPEN_PARAMS& params);
    std::int32_t Close();
    std::int32_t BeginAcquisition();
    std::int32_t ApplySettings();
    std::int32_t BeforeCapture();
    std::int32_t DisplayCapture();
    std::int32_t EndAcquisition();
    std::int32_t Configure();
    // Hands out the error text (always empty: the failures are in the log) and clears it.
    std::int32_t GetLastError(char16_t* text);

    bool ReadSettings();
    bool WriteSettings() const;

    CDelaySettings Settings() const;
    void SetSettings(const CDelaySettings& settings);

    // Reads the register of every board and logs "[nnnn] = " with one "%08X " per board and
    // the step's text; false after logging the board or read that failed.
    bool ReadRegisterAndLog(const char* step, std::uint32_t reg);

private:
    std::uint32_t Value(std::uint32_t CDelaySettings::*member) const;
    bool Step(const char* text, std::uint32_t CDelaySettings::*flag, std::uint32_t CDelaySettings::*reg);
    static void Pause(std::uint32_t ms);

    std::array<std::atomic<std::uint32_t>, CDelaySettings::kCount> m_values{};
    std::string m_settingsName;
    std::filesystem::path m_settingsPath;
    char16_t m_errorText[kErrorTextLength] = {};
};
