#pragma once

#include "core/MasterBoardInfo.h"
#include "platform/Messages.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The process-wide application state. For now it holds what the log's mirror needs; its
// members are read and written directly by their owners, from any thread.
class CGlobal
{
public:
    static CGlobal& Instance();
    virtual ~CGlobal();
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    // 1 while the main window's log window exists; log lines are mirrored only then.
    std::atomic<std::int32_t> m_logWindowOpen{0};
    // The main window, the receiver of the mirrored log lines; null until it exists.
    std::atomic<platform::HWND> m_hMainWnd{nullptr};

    // "KorvelDSO-2.1.5.ini": fixed numbers, not the product version.
    static std::string SettingsFileName();
    // Sets the user data root (a trailing "/" is added) and the files named after it: the
    // default and current settings file and the recent-files file.
    void SetUserDataRoot(const std::filesystem::path& root);

    // Folders and files, written during start-up on the UI thread.
    std::filesystem::path m_userDataRoot; // with a trailing "/"
    std::filesystem::path m_defaultSettingsFile;
    std::filesystem::path m_currentSettingsFile; // the settings file in use
    std::filesystem::path m_recentFilesFile;
    std::string m_productVersionText;
    // User-interface language id; 0 = not chosen.
    std::uint16_t m_language = 0;

    // The plot area in pixels, written by the waveform canvas when it lays out its plot.
    struct PlotRect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };
    PlotRect m_plotRect;

    // Facts of the open system's master board; empty while no system is open.
    std::optional<CMasterBoardInfo> m_masterBoard;

private:
    // Hooks the log's mirror up for the lifetime of the object.
    CGlobal();
};
