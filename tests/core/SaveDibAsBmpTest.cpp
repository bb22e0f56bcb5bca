/*
 * Writes small device-independent bitmaps to BMP files and checks them twice: byte by byte at
 * fixed header offsets, and by loading them with QImage. The raw check fixes the layout, while the
 * image check shows that another reader sees the right colours in the right places. The last test
 * covers a path that cannot be created.
 */
#include "core/SaveDibAsBmp.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QImage>
#include <array>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

// Starts at the highest byte and shifts down to the lowest, so the bytes 46 00 00 00 (hex) give
// 70. The cast to an unsigned byte keeps values from 0x80 up from being sign-extended.
std::uint32_t LittleEndian(const std::string& b, std::size_t at, int bytes = 4)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | std::uint8_t(b[at + i]);
    }
    return v;
}

} // namespace

TEST(SaveDibAsBmp, TrueColourFileReadsBack)
{
    TempHome home;
    platform::BitmapInfoHeader header;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biBitCount = 24;
    // Two pixels of three bytes are 6, padded to a multiple of 4 gives 8 per row, times two rows.
    header.biSizeImage = 16;
    // Bottom row blue, red; top row green, white. Rows of 8 bytes.
    const std::array<std::uint8_t, 16> bits = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
    const auto path = home.Temp() / "t.bmp";
    ASSERT_TRUE(SaveDibAsBmp(path, header, bits.data()));

    const std::string file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 14u + 40u + 16u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    // The file size, 14 + 40 + 16. The pixel offset checked below is 54, the two headers together.
    EXPECT_EQ(LittleEndian(file, 2), 70u);
    EXPECT_EQ(LittleEndian(file, 6), 0u);
    EXPECT_EQ(LittleEndian(file, 10), 54u);
    EXPECT_EQ(LittleEndian(file, 14), 40u);
    EXPECT_EQ(LittleEndian(file, 28, 2), 24u);
    const QImage image(QString::fromStdString(path.string()));
    ASSERT_EQ(image.size(), QSize(2, 2));
    // The bits start with the bottom row, but QImage counts from the top, so the second stored row
    // appears at y = 0.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
}

TEST(SaveDibAsBmp, PaletteBitmapCarriesItsColourTable)
{
    TempHome home;
    platform::BitmapInfoHeader header;
    header.biWidth = 4;
    header.biHeight = 1;
    header.biBitCount = 8;
    header.biSizeImage = 4;
    const std::array<std::uint8_t, 4> bits = {0, 1, 1, 0};
    const std::uint32_t colours[] = {0x000000, 0xFF8000}; // RGBQUAD: blue low byte
    const auto path = home.Temp() / "p.bmp";
    ASSERT_TRUE(SaveDibAsBmp(path, header, bits.data(), colours));
    const std::string file = ReadFileBytes(path);
    // The colour table takes 256 entries of 4 bytes, which moves the pixels back by 1024.
    ASSERT_EQ(file.size(), 14u + 40u + 1024u + 4u);
    EXPECT_EQ(LittleEndian(file, 10), 14u + 40u + 1024u);
    // Entry 1 of the colour table, 4 bytes after its start at 54. Its bytes 00 80 FF are blue 0,
    // green 128 and red 255, as the pixel check below expects.
    EXPECT_EQ(LittleEndian(file, 54 + 4), 0xFF8000u);
    const QImage image(QString::fromStdString(path.string()));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 128, 0));
}

TEST(SaveDibAsBmp, UncreatableFileIsLogged)
{
    TempHome home;
    LogCapture log;
    platform::BitmapInfoHeader header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biBitCount = 24;
    const std::uint8_t bits[4] = {};
    const auto path = home.Temp() / "missing" / "x.bmp";
    // The parent folder does not exist and is not created, hence error 2, ENOENT.
    EXPECT_FALSE(SaveDibAsBmp(path, header, bits));
    EXPECT_TRUE(log.Has("[136] CreateFile " + path.string() + " failed -- 2"));
}
