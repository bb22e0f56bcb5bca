// Feeds arbitrary bytes to the reference channel as a file of comma-separated numbers.
// The input's layout and the scripted user: ReferenceReaderFuzz.h.
#include "ReferenceReaderFuzz.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reference_fuzz::Fixture& f = reference_fuzz::TheFixture();
    const char* name = "input.csv";
    std::string path;
    bool ask = false;
    if (!reference_fuzz::Prepare(data, size, name, path, ask))
        return 0;
    reference_fuzz::ReadBackAndFree(f.channel.Load(path, ask));
    return 0;
}
