#pragma once

#include <cstdint>

// What the analysis kernels ask of the program around them: facts of the open board system and the
// few settings they follow. The program registers one host; without it the defaults below hold.
class IAnalysisHost
{
public:
    virtual ~IAnalysisHost() = default;

    // Bits per sample of the open system's master board; -1 when no system is open.
    virtual int GetMasterBitsPerSample() const = 0;
    // The setting UseOldAdcCalibration: mid-scale 2^(b-1) and amplitude 2^(b-1) - 1 when set.
    virtual bool UseOldAdcCalibration() const = 0;
    // Width of the screen in pixels; sizes each spectrum's column table.
    virtual int GetScreenWidth() const = 0;
    // The setting MaxAllocBytesPerChannel: the read buffer of a file-backed spectrum.
    virtual std::uint32_t GetMaxAllocBytesPerChannel() const = 0;
};

// Lends the host to the kernels (null detaches it); the host must outlive its registration.
void SetAnalysisHost(IAnalysisHost* host);
IAnalysisHost* GetAnalysisHost();

namespace analysis_defaults {
constexpr int kMasterBitsPerSample = -1;
constexpr bool kUseOldAdcCalibration = false;
constexpr int kScreenWidth = 0;
constexpr std::uint32_t kMaxAllocBytesPerChannel = 8388608;
} // namespace analysis_defaults
