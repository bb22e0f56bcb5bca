/*
 * Loads and saves four frequency and level limits as a small text file of comma-separated keys and
 * values. Read accepts only file version 1, and Write produces the same sections and keys, so a
 * change to one needs the same change in the other. Path has to be set first; while it is empty,
 * both return false.
 */
#include "sim/SimCalConfig.h"

#include "core/IniFile.h"
#include "core/LogFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

// "%g" with "." whatever the process locale.
std::string FormatG(double value)
{
    char buffer[64];
    // Six significant digits survive: 12345678 is written as 1.23457e+07. to_chars adds no
    // terminator, so the string is built from the end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

} // namespace

CSimCalConfig& CSimCalConfig::Instance()
{
    static CSimCalConfig config;
    return config;
}

bool CSimCalConfig::Read()
{
    if (Path.empty())
        return false;
    CIniFile file;
    if (!file.Load(Path, false))
        return false;
    const std::string path = Path.string();
    const auto fail = [&] {
        LogPrintf("[1010] Read \"%s\" failed -- %d", path, errno);
        return false;
    };
    const CIniSection* head = file.FindSection("SimCalibrator");
    std::int32_t version = 0;
    if (!head || !head->GetInt("FileVersion", version, INT32_MIN, INT32_MAX) || version != 1)
        return fail();
    const CIniSection* options = file.FindSection("Options");
    if (!options)
        return fail();
    constexpr double kHuge = 1e308;
    if (!options->GetDouble("MinFrequency_hz", MinFrequency, -kHuge, kHuge) ||
        !options->GetDouble("MaxFrequency_hz", MaxFrequency, -kHuge, kHuge) ||
        !options->GetDouble("MinLevel_volts", MinLevel, -kHuge, kHuge) ||
        !options->GetDouble("MaxLevel_volts", MaxLevel, -kHuge, kHuge))
        return fail();
    return true;
}

bool CSimCalConfig::Write()
{
    if (Path.empty())
        return false;
    const std::string text = "[SimCalibrator]\r\nFileVersion, 1\r\n\r\n[Options]\r\nMinFrequency_hz, " +
                             FormatG(MinFrequency) + "\r\nMaxFrequency_hz, " + FormatG(MaxFrequency) +
                             "\r\nMinLevel_volts, " + FormatG(MinLevel) + "\r\nMaxLevel_volts, " +
                             FormatG(MaxLevel) + "\r\n\r\n";
    const std::string path = Path.string();
    const std::filesystem::path temporary = Path.string() + ".tmp";
    // Binary mode keeps a text-mode runtime from turning the "\r\n" in the text into "\r\r\n".
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only at the close, so a failure here counts as a failed
    // write.
    if (file && std::fclose(file) != 0)
        ok = false;
    std::error_code error;
    if (ok) {
        std::filesystem::rename(temporary, Path, error);
        ok = !error;
    }
    if (ok)
        return true;
    LogPrintf("[1008] Write \"%s\" failed - %d", path, errno);
    // The file is already closed; the pointer only tells that a temporary file was created. remove
    // also returns false for an absent file, hence the separate test of error.
    if (file && !std::filesystem::remove(temporary, error) && error)
        LogPrintf("[1009] Delete \"%s\" failed - %d", temporary.string(), error.value());
    return false;
}
