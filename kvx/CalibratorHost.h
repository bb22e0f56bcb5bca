#pragma once

// What a calibrator plugin keeps of its host from CALIBRATOR_OPEN. Header-only, so that the
// plugin libraries share it.

#include "kvx/CalibratorPlugin.h"
#include "platform/Utf.h"

#include <cstdint>
#include <string>

struct CalibratorHost
{
    std::uint32_t languageId = 0; // kept, not used further
    std::uint32_t hostVersionMS = 0;
    std::uint32_t hostVersionLS = 0;
    std::string pluginFolder; // UTF-8, whole, ending in "/" as the host gives it
    void* ownerWindow = nullptr;
    std::uint32_t promptMessage = 0;
    CALIBRATOR_LOG_FUNCTION log = nullptr;

    // Takes the host's facts from the open record and answers the plugin's version: the major
    // and patch words given, the minor word left as the host set it.
    static CalibratorHost FromOpen(CALIBRATOR_OPEN_PARAMS& open, std::uint32_t versionMajor,
                                   std::uint32_t versionPatch = 0)
    {
        CalibratorHost host;
        host.languageId = open.languageId;
        host.hostVersionMS = open.hostVersionMS;
        host.hostVersionLS = open.hostVersionLS;
        host.pluginFolder = open.dataFolder ? platform::Utf16ToUtf8(open.dataFolder) : std::string();
        host.ownerWindow = open.ownerWindow;
        host.promptMessage = open.promptMessage;
        host.log = open.logFunction;
        open.versionMajor = versionMajor;
        open.versionPatch = versionPatch;
        return host;
    }

    // The plugin folder and a file name: the folder whole, since a cut one names another file.
    std::string FilePath(const char* name) const { return pluginFolder + name; }
};
