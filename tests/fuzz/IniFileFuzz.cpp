// Feeds arbitrary bytes to the ini reader as a file and asks every section typed questions.
#include "core/IniFile.h"
#include "tests/fuzz/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The getters log every bad value: keep that log out of the build tree and small.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::OpenScratchLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = korvel::fuzz::InputFile(data, size);
    if (path.empty())
        return 0;
    CIniFile ini;
    if (!ini.Load(path, false))
        return 0;
    for (const auto& section : ini.Sections()) {
        if (ini.FindSection(section->Name()) != section.get())
            __builtin_trap(); // the first section of a name is the only one
        // The keys are unknown here: ask for the ones the settings files use most, and for
        // the section name itself, which often appears as a key in fuzzed input.
        for (const std::string& key : {std::string("FileVersion"), std::string("Gain"), section->Name()}) {
            std::string text;
            section->GetString(key, text);
            std::int32_t ints[3] = {};
            section->GetInts(key, ints, -5, 5);
            std::uint32_t uints[2] = {};
            section->GetULongs(key, uints, 0, 0);
            double doubles[2] = {};
            section->GetDoubles(key, doubles, -1, 1);
            std::int32_t value = 0;
            section->GetImpedance(key, value);
            section->GetInputRange(key, "Gain", value);
        }
    }
    return 0;
}
