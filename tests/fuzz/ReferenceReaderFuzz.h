#pragma once

// What the fuzz targets of the reference readers share: a scripted user and board, a channel,
// and one run of a reader over the input, asking the script or taking stored file parameters
// that the input chooses, so that neither an answer nor a stored set can make a reader overrun.
//
// An input is a control byte, six 32-bit fields (bits, bytes, samples per record, first sample,
// count, input range: the dialog's answer or the stored set), then the file. Control bits: 0-1
// the reader's own choice, 2 ask, 3 cancel the dialog, 4 answer with the fields (else the
// presets), 5 the old ADC calibration, 6 stored parameters present.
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

namespace reference_fuzz {

// The user answers with the presets, or with fields taken from the input, and chooses an array.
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
        folder =
            std::filesystem::temp_directory_path() / ("korvel_refnum_fuzz_" + std::to_string(::getpid()));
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

inline Fixture& TheFixture()
{
    static Fixture f;
    return f;
}

constexpr std::size_t kHead = 1 + 6 * 4;

// Sets up the script and the stored set from the input and writes the file as name; false when
// the input is too short. ask tells whether the load asks.
inline bool Prepare(const std::uint8_t* data, std::size_t size, const char* name, std::string& path,
                    bool& ask)
{
    if (size < kHead)
        return false;
    Fixture& f = TheFixture();
    const std::uint8_t control = data[0];
    std::uint32_t fields[6];
    std::memcpy(fields, data + 1, sizeof fields);
    ask = (control & 4) != 0;
    f.host.cancel = (control & 8) != 0;
    f.host.edit = (control & 16) != 0;
    std::memcpy(f.host.answer, fields, sizeof fields);
    CConfig& c = CConfig::Instance();
    c.UseOldAdcCalibration = (control & 32) != 0;
    CReferenceChannelConfig& block = c.ReferenceChannels[0];
    block.HaveFileParams = (control & 64) != 0;
    block.BitsPerSample = static_cast<std::int32_t>(fields[0]);
    block.BytesPerSample = static_cast<std::int32_t>(fields[1]);
    block.SamplesPerRecord = fields[2];
    block.FirstSample = fields[3];
    block.SampleCount = fields[4];
    block.FileInputRangeId = static_cast<std::int32_t>(fields[5]);
    block.SamplesPerSecond = 1e6;
    block.FileProbeAttenuation = 1.0;
    f.channel.Free();
    f.channel.ReloadFileParameters();
    path = (f.folder / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + kHead), static_cast<std::streamsize>(size - kHead));
    return true;
}

// Every stored code of what a successful load left must be readable, in memory or from the
// backing file.
inline void ReadBackAndFree(bool loaded)
{
    CReferenceChannel& channel = TheFixture().channel;
    if (loaded && !channel.IsCancelled()) {
        const std::uint32_t n = channel.SampleCount();
        if (channel.IsFileBacked()) {
            const std::uint32_t chunk = channel.ChunkSamples();
            const std::uint32_t bytes = channel.BytesPerSample();
            for (std::uint32_t at = 0; chunk && at < n; at += chunk) {
                const std::uint32_t k = n - at < chunk ? n - at : chunk;
                if (!channel.ReadChunk(k * bytes, std::uint64_t{at} * bytes))
                    __builtin_trap();
            }
        } else {
            volatile std::uint32_t sum = 0;
            for (std::uint32_t i = 0; i < n; ++i)
                sum = sum + channel.CodeAt(i);
        }
    }
    channel.Free();
}

} // namespace reference_fuzz
