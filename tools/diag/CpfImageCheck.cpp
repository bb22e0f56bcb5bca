/*
 * Compares the device an image file is made for with the device on the board and says whether the
 * user must be asked. Run rejects an unknown board type before it touches the file, then takes the
 * file's type from ImageType. The names for the question are filled in only on a mismatch.
 */
#include "tools/diag/CpfImageCheck.h"

#include "core/LogFile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kDeviceIdFirstByte = 52;

struct FileCloser
{
    // unique_ptr does not call its deleter for a null pointer, so a failed open never reaches
    // fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

const char* CCpfImageCheck::DeviceName(int type)
{
    switch (type) {
    case 1:
        return "EP3RT40";
    case 2:
        return "EP3PW310";
    default:
        return "?";
    }
}

int CCpfImageCheck::ImageType(const std::filesystem::path& image)
{
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(image.c_str(), "rb"));
    if (!file) {
        LogPrintf("[1207] Open %s failed -- %u", image.string(), static_cast<unsigned>(errno));
        return 0;
    }
    std::array<std::uint8_t, kHeaderBytes> header{};
    // Cleared so that the logged number belongs to this read; a file that is merely short can then
    // log 0.
    errno = 0;
    if (std::fread(header.data(), 1, header.size(), file.get()) != header.size()) {
        LogPrintf("[1208] fread %u bytes failed -- %u", static_cast<unsigned>(kHeaderBytes),
                  static_cast<unsigned>(errno));
        return 0;
    }
    // Bit k of the id is bit 1 of byte 52 + k.
    unsigned id = 0;
    // The id is spread over bytes 52 to 59, one bit in each. If bit 1 is set in byte 55 alone, the
    // id is 8 and the type 1; in byte 54 alone, the id is 4 and the type 2.
    for (unsigned k = 0; k < 8; ++k)
        id |= ((header[kDeviceIdFirstByte + k] >> 1) & 1u) << k;
    if (id == 8)
        return 1;
    if (id == 4)
        return 2;
    LogPrintf("[1209] Unexpected device ID 0x%02X", id);
    return 0;
}

CCpfImageCheck CCpfImageCheck::Run(int boardType, const std::filesystem::path& image)
{
    CCpfImageCheck check;
    if (boardType != 1 && boardType != 2) {
        LogPrintf("[1206] Unexpected co-processor type %u", static_cast<unsigned>(boardType));
        return check;
    }
    const int fileType = ImageType(image);
    // Type 0 means that ImageType has already logged the reason, so ask stays false.
    if (fileType != 0 && fileType != boardType) {
        check.ask = true;
        check.boardDevice = DeviceName(boardType);
        check.fileDevice = DeviceName(fileType);
    }
    return check;
}
