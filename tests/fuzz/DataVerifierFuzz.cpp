// Feeds arbitrary bytes as a whole binary capture file (".kvb") to the data verifier: every
// header and channel-header field and every sample comes from the input, read on each channel
// the header could name (and one beyond), with a small block so that reads cross file buffers.
#include "FuzzFiles.h"
#include "core/Config.h"
#include "tools/bench/DataVerifier.h"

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
    for (const int channel : {0, 1, 3}) {
        std::vector<DV_ENTRY> entries;
        DV_RESULTS results;
        CDataVerifier verifier;
        verifier.path = path;
        verifier.channel = channel;
        verifier.blockSize = 256;
        verifier.maxErrors = 64;
        verifier.entries = &entries;
        verifier.results = &results;
        verifier.Run();
    }
    return 0;
}
