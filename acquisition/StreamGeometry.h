#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CConfig;

// The arithmetic the recording runs and their wizards share: transfer sizes, sample widths and
// the capture file's path. Every product is 64-bit, so no setting can wrap it.

// Bytes one streaming transfer carries: channels x records x samples per record (record header
// samples included where the caller counts them) x the sample width. Pack mode 1 stores one
// byte per sample and mode 2 three bytes per two samples (the whole product x 3 / 2); any other
// mode, 0 included, the board's bytes per sample. Negative factors count as 0.
std::int64_t StreamBytesPerTransfer(std::int64_t channels, std::int64_t recordsPerTransfer,
                                    std::int64_t samplesPerRecord, int packMode, int bytesPerSample);

// The pack mode a run actually streams with: the chosen mode when packing is on and the master
// board supports it, else 0 (unpacked).
int EffectivePackMode(bool packingOn, int packMode, const std::function<bool(int)>& boardSupports);

// Bits per sample of the stream buffers: 8 x bytes per sample, or the packed width (8 for mode 1,
// 12 for mode 2) when packing is on and the board supports the mode. Any mode but 0, 1 and 2
// logs that it is not known and keeps the width.
int StreamBitsPerSample(int bytesPerSample, bool packingOn, int packMode,
                        const std::function<bool(int)>& boardSupports);

// The capture file a run writes: folder (the user data folder when empty), a "/" when it does
// not end in one, the name, and ".kvb" unless the name already ends in exactly ".kvb".
std::string RecordingFilePath(std::string folder, std::string_view name, std::string_view userDataFolder);

// The channel configurations of the system whose disabled word is 0.
int EnabledChannelCount(const CConfig& config);
