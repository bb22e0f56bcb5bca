/*
 * Saves a tiny bitmap as PNG and checks the header bytes and the decoded pixels. The same picture
 * is stored once bottom-up and once top-down, and both must give the same image, with the
 * blue-green-red order of the bitmap turned into RGB and the row padding left out. The second test
 * covers refusals before the file is opened, while opening it and inside the PNG library, each
 * with its own log text.
 */
#include "core/SaveDibAsPng.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QImage>
#include <array>
#include <cstring>
#include <gtest/gtest.h>

using korvel::test::LogCapture;
using korvel::test::ReadFileBytes;
using korvel::test::TempHome;

namespace {

// PNG stores integers with the highest byte first. Each char passes through an unsigned byte,
// since a negative one would otherwise set the upper bits of the result.
std::uint32_t BigEndian(const std::string& b, std::size_t at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// A 3 x 2 picture: top row red, green, blue; bottom row white, black, grey. Rows of 12 bytes.
struct Dib
{
    platform::BitmapInfoHeader header;
    std::array<std::uint8_t, 24> bits{};

    explicit Dib(bool bottomUp)
    {
        header.biWidth = 3;
        // A positive height means that the bottom row comes first in memory, a negative one the
        // top row.
        header.biHeight = bottomUp ? 2 : -2;
        header.biBitCount = 24;
        header.biSizeImage = 24;
        const std::uint8_t top[] = {0, 0, 255, 0, 255, 0, 255, 0, 0};          // B, G, R
        const std::uint8_t bottom[] = {255, 255, 255, 0, 0, 0, 128, 128, 128}; // B, G, R
        std::memcpy(bits.data(), bottomUp ? bottom : top, 9);
        // Three pixels take 9 bytes, padded to 12, so the second row starts at offset 12.
        std::memcpy(bits.data() + 12, bottomUp ? top : bottom, 9);
        // Non-zero padding would show up as a wrong colour if the writer treated the rows as
        // packed.
        bits[9] = bits[10] = bits[11] = 0xAB; // padding must not show
    }
};

} // namespace

TEST(SaveDibAsPng, WritesRgbRowsTopFirst)
{
    TempHome home;
    for (bool bottomUp : {true, false}) {
        const Dib dib(bottomUp);
        const auto path = home.Temp() / "small.png";
        ASSERT_EQ(SaveDibAsPng(path, dib.header, dib.bits.data()), 1);

        const std::string file = ReadFileBytes(path);
        // The signature has 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4),
        // so the offsets read below exist.
        ASSERT_GT(file.size(), 33u);
        EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(file.substr(12, 4), "IHDR");
        // The width is the first field of the IHDR data, after the 8-byte signature and the
        // chunk's length and type; the height follows at 20.
        EXPECT_EQ(BigEndian(file, 16), 3u);
        EXPECT_EQ(BigEndian(file, 20), 2u);
        EXPECT_EQ(file[24], 8); // bits per channel
        EXPECT_EQ(file[25], 2); // RGB
        EXPECT_EQ(file[26], 0); // compression
        EXPECT_EQ(file[27], 0); // filter
        EXPECT_EQ(file[28], 0); // no interlace

        const QImage image(QString::fromStdString(path.string()));
        ASSERT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0)) << bottomUp;
        EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 255));
        EXPECT_EQ(image.pixel(0, 1), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(2, 1), qRgb(128, 128, 128));
    }
}

TEST(SaveDibAsPng, RefusesWhatItCannotWrite)
{
    TempHome home;
    LogCapture log;
    Dib dib(true);
    const auto path = home.Temp() / "refused.png";

    dib.header.biBitCount = 32;
    EXPECT_EQ(SaveDibAsPng(path, dib.header, dib.bits.data()), 0);
    // The bit count is refused before a file is created.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log.Has("[1258] Unsupported bit count 32"));

    // Restored so that the next refusal comes from the path alone.
    dib.header.biBitCount = 24;
    const auto nowhere = home.Temp() / "no-such-folder" / "x.png";
    EXPECT_EQ(SaveDibAsPng(nowhere, dib.header, dib.bits.data()), 0);
    EXPECT_TRUE(log.Has("[1259] fopen " + nowhere.string() + " failed -- 2"));

    // The library refuses an empty picture; no half-written file stays behind.
    log.Clear();
    dib.header.biWidth = 0;
    EXPECT_EQ(SaveDibAsPng(path, dib.header, dib.bits.data()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto lines = log.Lines();
    const std::vector<std::string> expected = {"[1264] warning: Image width is zero in IHDR",
                                               "[1263] error: Invalid IHDR data",
                                               "[1262] Error writing PNG file"};
    // The order counts too: the library's warning, then its error, then the closing message of the
    // writer.
    EXPECT_EQ(lines, expected);
}
