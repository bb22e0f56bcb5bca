/*
 * Sizes come first, because the file header must carry the total length and the pixel offset
 * before the table or the pixels are written. PutLittleEndian then lays each number into a byte
 * buffer, so struct padding never reaches the file. A write that comes up short ends in one shared
 * lambda that closes and deletes the partial file.
 */
#include "core/SaveDibAsBmp.h"

#include "core/LogFile.h"
#include "platform/File.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Takes the lowest byte first and needs room for `bytes` bytes at `at`: 1078 (0x436) in 4 bytes
// becomes 36 04 00 00.
void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t ColourEntries(const platform::BitmapInfoHeader& header)
{
    switch (header.biBitCount) {
    case 1:
    case 4:
    case 8:
        return 1u << header.biBitCount;
    case 16:
    case 24:
        return header.biClrUsed;
    default:
        return 0;
    }
}

} // namespace

bool SaveDibAsBmp(const std::filesystem::path& path, const platform::BitmapInfoHeader& header,
                  const void* bits, std::span<const std::uint32_t> colourTable)
{
    // This count sets both the offset and the buffer size below. At 8 bits it is 256, so the
    // pixels start at 40 + 1024 + 14 = 1078; at 24 bits with no used colours they start at 54.
    const std::uint32_t entries = ColourEntries(header);
    std::uint32_t imageSize = header.biSizeImage;
    if (imageSize == 0 && header.biCompression == 0) {
        // Uncompressed bitmaps may leave the size out; their pixels are still there to write.
        imageSize = platform::DibRowStride(header.biWidth, header.biBitCount) *
                    static_cast<std::uint32_t>(std::abs(static_cast<long long>(header.biHeight)));
    }
    const std::uint32_t headerSize = 40;
    const std::uint32_t offset = headerSize + 4 * entries + 14;

    platform::File file;
    if (!file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways)) {
        LogPrintf("[136] CreateFile %s failed -- %d", path, file.LastError());
        errno = file.LastError();
        return false;
    }
    auto fail = [&](const char* format) {
        // The error is taken before logging, closing and removing, since each of these may replace
        // it; errno is set last for the same reason.
        const int error = file.LastError();
        LogPrintf(format, error);
        file.Close();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        errno = error;
        return false;
    };

    std::uint8_t fileHeader[14] = {'B', 'M'};
    PutLittleEndian(fileHeader + 2, imageSize + offset, 4);
    PutLittleEndian(fileHeader + 10, offset, 4);
    if (file.Write(fileHeader, sizeof fileHeader) != sizeof fileHeader) {
        return fail("[125] WriteFile failed -- %d");
    }

    // Fields in file order, little-endian whatever the host.
    std::vector<std::uint8_t> info(headerSize + 4 * static_cast<std::size_t>(entries), 0);
    std::uint8_t* p = info.data();
    PutLittleEndian(p + 0, headerSize, 4);
    PutLittleEndian(p + 4, static_cast<std::uint32_t>(header.biWidth), 4);
    // The cast keeps the sign as a bit pattern, so a top-down height of -2 is stored as FE FF FF
    // FF.
    PutLittleEndian(p + 8, static_cast<std::uint32_t>(header.biHeight), 4);
    PutLittleEndian(p + 12, header.biPlanes, 2);
    PutLittleEndian(p + 14, header.biBitCount, 2);
    PutLittleEndian(p + 16, header.biCompression, 4);
    PutLittleEndian(p + 20, imageSize, 4);
    PutLittleEndian(p + 24, static_cast<std::uint32_t>(header.biXPelsPerMeter), 4);
    PutLittleEndian(p + 28, static_cast<std::uint32_t>(header.biYPelsPerMeter), 4);
    PutLittleEndian(p + 32, header.biClrUsed, 4);
    PutLittleEndian(p + 36, header.biClrImportant, 4);
    // Surplus colours are ignored, so the table never runs into the pixels.
    for (std::size_t i = 0; i < entries && i < colourTable.size(); ++i) {
        PutLittleEndian(p + headerSize + 4 * i, colourTable[i], 4);
    }
    if (file.Write(info.data(), info.size()) != info.size()) {
        return fail("[138] WriteFile failed -- %d");
    }
    if (file.Write(bits, imageSize) != imageSize) {
        return fail("[139] WriteFile failed -- %d");
    }
    // A write error can surface as late as the close, so success is reported only after it.
    if (!file.Close()) {
        LogPrintf("[140] CloseHandle failed -- %d", file.LastError());
        errno = file.LastError();
        return false;
    }
    return true;
}
