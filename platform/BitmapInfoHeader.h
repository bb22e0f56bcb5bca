#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The 40-byte information header of a device-independent bitmap, as it is stored in ".bmp"
// files and handed to the image writers. Field names and layout are those of the file format.
struct BitmapInfoHeader
{
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // positive: rows bottom-up; negative: top-down
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0; // 0 = uncompressed (BI_RGB)
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, biBitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, biSizeImage) == 20);

// Bytes per row of an uncompressed bitmap: rows are padded to 4 bytes.
constexpr std::uint32_t DibRowStride(std::int32_t width, std::uint16_t bitCount)
{
    return ((static_cast<std::uint32_t>(width) * bitCount + 31) / 32) * 4;
}

} // namespace platform
