#pragma once

#include <filesystem>
#include <string>

// What the coprocessor tool checks of an image file before it downloads it: which coprocessor
// device the file targets, against the board's. The check only warns.
struct CCpfImageCheck
{
    // The user must confirm the download: the file targets another device than the board's.
    bool ask = false;
    std::string boardDevice;
    std::string fileDevice;

    // boardType: the board's coprocessor type (1 or 2; another logs "[1206]" and checks
    // nothing). A file that cannot be opened, is short or names no known device is logged
    // ("[1207]" .. "[1209]") and not asked about.
    static CCpfImageCheck Run(int boardType, const std::filesystem::path& image);
    // The device type an image targets by the device id in its first 128 bytes: 1, 2, or 0
    // after a logged failure.
    static int ImageType(const std::filesystem::path& image);
    // "EP3RT40", "EP3PW310" or "?".
    static const char* DeviceName(int type);
};
