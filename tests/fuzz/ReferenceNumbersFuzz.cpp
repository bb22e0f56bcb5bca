// Feeds arbitrary bytes to the reference readers of other files: Dialdeck record files, text and
// CSV numbers and raw samples, asking a scripted user or taking stored file parameters that the
// input chooses, so that neither an answer nor a stored set can make a reader overrun.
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

namespace {

// The user answers with the presets, or with fields taken from the input.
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
        index = 0;
        return !cancel && !arrays.empty();
    }
    int GetMasterBitsPerSample() const override { return 12; }
    int GetMasterBytesPerSample() const override { return 2; }
    std::uint64_t GetMasterMaxSamplesPerChannel() const override { return 1 << 16; }
    double GetCurrentSampleRate() const override { return 1e6; }
    std::uint32_t GetCurrentPreTrigger() const override { return 0; }

    bool cancel = false;
    bool edit = false;
    std::uint32_t answer[6] = {};
};

struct Fixture
{
    Fixture()
    {
        folder = std::filesystem::temp_directory_path() / ("korvel_refnum_fuzz_" + std::to_string(::getpid()));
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture f;
    // A control byte, six 32-bit fields for the answer or the stored set, then the file.
    constexpr std::size_t head = 1 + 6 * 4;
    if (size < head)
        return 0;
    const std::uint8_t control = data[0];
    std::uint32_t fields[6];
    std::memcpy(fields, data + 1, sizeof fields);
    const bool ask = control & 4;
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
    f.channel.ReloadFileParameters();

    static const char* const names[] = {"input.txt", "input.csv", "input.dat", "input.bin"};
    const auto path = f.folder / names[control & 3];
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + head), static_cast<std::streamsize>(size - head));
    if ((control & 3) == 2)
        f.channel.LoadRecordFile(path.string(), ask); // no extension of its own: sniffed
    else
        f.channel.Load(path.string(), ask);
    // Every stored code of what loaded must be readable.
    volatile std::uint32_t sum = 0;
    const std::uint32_t n = f.channel.IsLoaded() ? f.channel.SampleCount() : 0;
    for (std::uint32_t i = 0; i < n; ++i)
        sum = sum + f.channel.CodeAt(i);
    f.channel.Free();
    return 0;
}
