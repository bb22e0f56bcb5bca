// Feeds arbitrary bytes as a whole text capture file (".kvx") to the engine's load, over a
// system of two test boards with two channels each. What is accepted is then shown and saved
// again, so that an accepted file cannot leave a buffer reaching past its memory.
#include "tests/fuzz/EngineFuzzFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EngineFuzzFixture& fixture = EngineFuzzFixture::Instance();
    const std::string path = fixture.Store(data, size);
    if (fixture.engine.LoadTextFile(path))
        fixture.Exercise();
    return 0;
}
