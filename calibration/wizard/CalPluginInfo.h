#pragma once

#include <filesystem>
#include <string>

// One calibrator plugin of the catalogue (CCalPluginInfoList), copied by value. Texts UTF-8.
struct CCalPluginInfo
{
    std::filesystem::path path; // the program's own path for the built-in simulated calibrator
    std::string version;
    std::string displayName; // the file description; the file name when the library has no record
    std::string description;
    std::string date; // the file's last change, local short date and time
};
