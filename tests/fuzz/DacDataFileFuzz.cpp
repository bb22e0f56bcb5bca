// Feeds arbitrary bytes to the DAC data file reader. Codes that read must fit their rows, and a
// file written from them must read back the same.
#include "core/FileException.h"
#include "tests/fuzz/FuzzFiles.h"
#include "tools/diag/DacDataFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// Type 32's rows: two widths.
const CDacRows kRows = CDacRows::FromBits(8, 18, 0x30000, 10);

} // namespace

// The file written back goes to a scratch folder of our own.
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
    dacfile::Codes codes;
    std::string error;
    try {
        if (!dacfile::ReadDacDataFile(path, kRows, codes, error)) {
            if (error.empty())
                __builtin_trap();
            return 0;
        }
    } catch (const CFileException&) {
        return 0;
    }
    dacfile::Codes full;
    for (int row = 0; row < CDacRows::kRows; ++row) {
        const auto& code = codes[static_cast<std::size_t>(row)];
        if (code && (row >= kRows.dacCount || *code < 0 || *code > kRows.RowMax(row)))
            __builtin_trap();
        if (row < kRows.dacCount)
            full[static_cast<std::size_t>(row)] = code.value_or(0);
    }
    if (korvel::fuzz::ScratchFolder().empty())
        return 0;
    const std::filesystem::path copy = korvel::fuzz::ScratchFolder() / "dac.txt";
    dacfile::Codes back;
    try {
        dacfile::WriteDacDataFile(copy, kRows.dacCount, full);
        if (!dacfile::ReadDacDataFile(copy, kRows, back, error) || back != full)
            __builtin_trap();
    } catch (const CFileException&) {
        return 0;
    }
    return 0;
}
