// Feeds arbitrary bytes to the MATLAB level-4 reader of reference channels, listing and
// loading, asking a scripted user or taking stored file parameters that the input chooses.
#include "tests/fuzz/ReferenceMatFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return matfuzz::Run(data, size, false);
}
