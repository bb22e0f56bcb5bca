#pragma once

// What the two MATLAB reader fuzzers share: one load of the input through the channel's ".mat"
// route, with the reader fuzzers' scripted user and channel.
#include "tests/fuzz/ReferenceReaderFuzz.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace matfuzz {

// A control byte, six 32-bit fields for the answer or the stored set, then the file, whose first
// six bytes are made "MATLAB" (level 5) or anything else (level 4).
inline int Run(const std::uint8_t* data, std::size_t size, bool level5)
{
    reference_fuzz::Fixture& f = reference_fuzz::TheFixture();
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
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    reference_fuzz::ReadBackAndFree(f.channel.Load(path.string(), ask) && f.channel.IsLoaded());
    return 0;
}

} // namespace matfuzz
