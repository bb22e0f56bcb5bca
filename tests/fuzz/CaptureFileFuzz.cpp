// Feeds arbitrary bytes as a whole binary capture file (".kvb") to the engine's load, over a
// system of two test boards with two channels each: every header and channel-header field
// comes from the input. What is accepted is then shown and saved as a text file, so that an
// accepted file cannot leave a buffer reaching past its memory.
#include "tests/fuzz/EngineFuzzFixture.h"

#include <climits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EngineFuzzFixture& fixture = EngineFuzzFixture::Instance();
    const std::string path = fixture.Store(data, size);
    for (const int acquisition : {0, 1}) {
        if (fixture.engine.LoadCaptureFile(path, acquisition, 0, false, UINT_MAX))
            fixture.Exercise();
    }
    return 0;
}
