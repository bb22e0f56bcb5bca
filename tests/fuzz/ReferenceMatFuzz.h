#pragma once

// What the two MATLAB reader fuzzers share: a scripted user, the channel, and one load of the
// input through the channel's ".mat" route.
#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/ReferenceChannelConfig.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace matfuzz {

// The user answers with the presets, or with fields taken from the input, and chooses an entry.
class Host : public IReferenceReaderHost
{
public:
    bool RunImportDialog(ReferenceImportFields& f) override
    {
        if (cancel)
            return false;
        if (edit) {
            f.bits = answer[0];
            f.bytes = answer[1];
            f.samplesPerRecord = answer[2];
            f.first = answer[3];
            f.count = answer[4];
            f.inputRange = answer[5];
        }
        return true;
    }
    bool ChooseArray(const std::vector<CRecordInfo>& arrays, int& index) override
    {
        index = chosen;
        return !cancelChooser && !arrays.empty();
    }
    int GetMasterBitsPerSample() const override { return 12; }
    int GetMasterBytesPerSample() const override { return 2; }
    std::uint64_t GetMasterMaxSamplesPerChannel() const override { return 1 << 16; }
    double GetCurrentSampleRate() const override { return 1e6; }
    std::uint32_t GetCurrentPreTrigger() const override { return 0; }

    bool cancel = false;
    bool cancelChooser = false;
    bool edit = false;
    int chosen = 0;
    std::uint32_t answer[6] = {};
};

struct Fixture
{
    Fixture()
    {
        folder = std::filesystem::temp_directory_path() / ("korvel_mat_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        CConfig& c = CConfig::Instance();
        c.TempFolder = folder.string();
        c.DisableMemoryMappedFiles = true;
        channel.Init(0);
        SetReferenceReaderHost(&host);
    }
    std::filesystem::path folder;
    Host host;
    CReferenceChannel channel;
};

// A control byte, six 32-bit fields for the answer or the stored set, then the file, whose first
// six bytes are made "MATLAB" (level 5) or anything else (level 4).
inline int Run(const std::uint8_t* data, std::size_t size, bool level5)
{
    static Fixture f;
    constexpr std::size_t head = 1 + 6 * 4;
    if (size < head)
        return 0;
    const std::uint8_t control = data[0];
    std::uint32_t fields[6];
    std::memcpy(fields, data + 1, sizeof fields);
    const bool ask = control & 1;
    f.host.cancel = (control & 2) != 0;
    f.host.cancelChooser = (control & 4) != 0;
    f.host.edit = (control & 8) != 0;
    f.host.chosen = control >> 6;
    std::memcpy(f.host.answer, fields, sizeof fields);
    CConfig& c = CConfig::Instance();
    c.UseOldAdcCalibration = (control & 32) != 0;
    CReferenceChannelConfig& block = c.ReferenceChannels[0];
    block.HaveFileParams = (control & 16) != 0;
    block.BitsPerSample = static_cast<std::int32_t>(fields[0]);
    block.BytesPerSample = static_cast<std::int32_t>(fields[1]);
    block.SamplesPerRecord = fields[2];
    block.FirstSample = fields[3];
    block.RecordIndex = static_cast<std::int32_t>(fields[4] % 8);
    block.FileInputRangeId = static_cast<std::int32_t>(fields[5]);
    block.SamplesPerSecond = 1e6;
    block.FileProbeAttenuation = 1.0;
    f.channel.ReloadFileParameters();

    std::string file(reinterpret_cast<const char*>(data + head), size - head);
    if (level5 && file.size() >= 6)
        file.replace(0, 6, "MATLAB");
    else if (!level5 && file.starts_with("MATLAB"))
        file[0] = 'm';
    const auto path = f.folder / "input.mat";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), static_cast<std::streamsize>(file.size()));
    f.channel.Load(path.string(), ask);
    // Every stored code of what loaded must be readable.
    volatile std::uint32_t sum = 0;
    const std::uint32_t n = f.channel.IsLoaded() ? f.channel.SampleCount() : 0;
    for (std::uint32_t i = 0; i < n; ++i)
        sum = sum + f.channel.CodeAt(i);
    f.channel.Free();
    return 0;
}

} // namespace matfuzz
