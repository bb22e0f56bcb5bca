#pragma once

#include "board/CaptureBuffer.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace bench {

// A one-record capture of `channels` 16-bit channels at 1 GS/s: a sine of `step` radians a sample
// (times the channel number plus one) with a little noise, seeded per channel.
inline std::unique_ptr<CCaptureBuffer> MakeSineCapture(int channels, std::uint32_t samples, double step,
                                                       std::uint32_t seed)
{
    constexpr double kRate = 1e9;
    auto b = std::make_unique<CCaptureBuffer>();
    if (!b->Allocate(channels, std::uint64_t{samples} * 2, 1, 16, 0))
        return nullptr;
    b->BitsPerSample = 16;
    b->BytesPerSample = 2;
    b->SamplesPerRecord = samples;
    b->SamplesPerSecond = kRate;
    b->SecondsPerRecord = samples / kRate;
    b->RecordsPerCapture = 1;
    b->MidScaleCode = 32767.5;
    b->FullScaleCode = 65535.5;
    b->EnabledChannelCount = channels;
    b->EnabledChannelMask = (1u << channels) - 1;
    for (int c = 0; c < channels; ++c) {
        b->Channels[c].PeakToPeakInputRangeVolts = 2.0;
        b->Channels[c].ProbeAttenuation = 1.0;
        auto* p = reinterpret_cast<std::uint16_t*>(b->GetSamplePointer(0, c, 0));
        std::uint32_t noise = seed + static_cast<std::uint32_t>(c);
        for (std::uint32_t s = 0; s < samples; ++s) {
            noise = noise * 1664525u + 1013904223u;
            const double wave = std::sin(s * step * (c + 1)) * 12000.0;
            p[s] = static_cast<std::uint16_t>(32768 + static_cast<int>(wave) + static_cast<int>(noise >> 24) -
                                              128);
        }
    }
    return b;
}

} // namespace bench
