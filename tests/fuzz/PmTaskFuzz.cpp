// Feeds arbitrary bytes as a whole binary capture file (".kvb") to the pulse measurement: every
// header and channel-header field and every sample comes from the input, on each channel the
// header could name (and one beyond) and at three threshold levels.
#include "FuzzFiles.h"
#include "core/Config.h"
#include "tools/bench/PmTask.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::OpenScratchLog();
    CConfig::Instance().ChannelsPerBoard = 2;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = korvel::fuzz::InputFile(data, size);
    if (path.empty())
        return 0;
    for (const int channel : {0, 1, 3})
        for (const double level : {-50.0, 0.0, 100.0}) {
            std::vector<CPmBin> bins;
            PM_RESULTS results;
            CPmTask task(path, nullptr, nullptr, channel, level, &bins, &results);
            task.Measure();
        }
    return 0;
}
