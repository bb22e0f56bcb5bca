/*
 * Turns stream settings into byte counts, sample widths and a file path, with nothing kept between
 * calls. The two packing functions ask the board through a callback, and an empty callback counts
 * as no support. A run combines them: EffectivePackMode yields the mode that
 * StreamBytesPerTransfer takes, while StreamBitsPerSample does its own support check and so takes
 * the chosen mode.
 */
#include "acquisition/StreamGeometry.h"

#include "core/Config.h"
#include "core/LogFile.h"

#include <algorithm>

std::int64_t StreamBytesPerTransfer(std::int64_t channels, std::int64_t recordsPerTransfer,
                                    std::int64_t samplesPerRecord, int packMode, int bytesPerSample)
{
    const std::int64_t samples = std::max<std::int64_t>(channels, 0) *
                                 std::max<std::int64_t>(recordsPerTransfer, 0) *
                                 std::max<std::int64_t>(samplesPerRecord, 0);
    switch (packMode) {
    case 1:
        return samples;
    case 2:
        // Multiplied before halving, so only an odd total loses its half byte: 2048 samples give
        // 3072 bytes, 5 give 7.
        return samples * 3 / 2;
    default:
        return samples * std::max(bytesPerSample, 0);
    }
}

int EffectivePackMode(bool packingOn, int packMode, const std::function<bool(int)>& boardSupports)
{
    if (!packingOn || (packMode != 1 && packMode != 2))
        return 0;
    return boardSupports && boardSupports(packMode) ? packMode : 0;
}

int StreamBitsPerSample(int bytesPerSample, bool packingOn, int packMode,
                        const std::function<bool(int)>& boardSupports)
{
    const int bits = 8 * bytesPerSample;
    if (!packingOn)
        return bits;
    switch (packMode) {
    case 0:
        return bits;
    case 1:
        return boardSupports && boardSupports(1) ? 8 : bits;
    case 2:
        return boardSupports && boardSupports(2) ? 12 : bits;
    default:
        LogPrintf("Unrecognized pack mode. The application should crash shortly.");
        return bits;
    }
}

std::string RecordingFilePath(std::string folder, std::string_view name, std::string_view userDataFolder)
{
    if (folder.empty())
        folder = userDataFolder;
    // No folder at all names the file in the working folder, not at the root.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += name;
    // The comparison is case-sensitive: "run.KVB" becomes "run.KVB.kvb".
    if (!name.ends_with(".kvb"))
        folder += ".kvb";
    return folder;
}

int EnabledChannelCount(const CConfig& config)
{
    // The clamp keeps the index within the trace records however large or negative the stored
    // count is; a null record is not counted.
    const int channels = std::clamp(config.ChannelCount, 0, CConfig::kInputTraceCount);
    int enabled = 0;
    for (int c = 0; c < channels; ++c)
        if (const CChannelConfig* record = config.GetTrace(c); record && !record->Disabled)
            ++enabled;
    return enabled;
}
