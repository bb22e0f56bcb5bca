/*
 * Pins the byte layout of the EEPROM image from both sides: values go in through the setters, raw
 * bytes are compared at fixed offsets, and the getters must give the values back. The first test
 * covers the option word, the serial digits and the dates, the second the calibration table, whose
 * entries can be addressed as bytes or as words.
 */
#include "board/EepromImage.h"

#include "core/PackedDate.h"

#include <gtest/gtest.h>

TEST(EepromImage, FieldsWrittenAndParsedBack)
{
    eeprom::Image image{};
    eeprom::SetOptionWord(image, 0x8000'0000'8041ull);
    eeprom::SetSerialDigits(image, 427);
    eeprom::SetDate(image, eeprom::kFirstCalDate, PackDate(2021, 3, 9));
    eeprom::SetDate(image, eeprom::kReferenceDate, PackDate(2020, 12, 31));
    eeprom::SetDate(image, eeprom::kLastCalDate, PackDate(2024, 11, 30));

    // The image's fixed offsets, byte by byte.
    EXPECT_EQ(image[258], 0x41);
    EXPECT_EQ(image[259], 0x80) << "bit 7 of the flags byte is bit 15 of the option word";
    // The option word takes 48 bits, low byte first, at 258 to 263, so its bit 47 is bit 7 of byte
    // 263.
    EXPECT_EQ(image[263], 0x80);
    EXPECT_EQ((std::array<int, 4>{image[264], image[265], image[266], image[267]}),
              (std::array<int, 4>{0, 4, 2, 7}));
    // Six decimal digits, one a byte: day, month, two-digit year.
    EXPECT_EQ((std::array<int, 6>{image[272], image[273], image[274], image[275], image[276], image[277]}),
              (std::array<int, 6>{0, 9, 0, 3, 2, 1}));
    EXPECT_EQ(image[284], 3);
    EXPECT_EQ(image[289], 4);

    EXPECT_EQ(eeprom::OptionWord(image), 0x8000'0000'8041ull);
    EXPECT_EQ(eeprom::SerialDigits(image), 427u);
    EXPECT_EQ(eeprom::Date(image, eeprom::kFirstCalDate), PackDate(2021, 3, 9));
    EXPECT_EQ(eeprom::Date(image, eeprom::kReferenceDate), PackDate(2020, 12, 31));
    EXPECT_EQ(eeprom::Date(image, eeprom::kLastCalDate), PackDate(2024, 11, 30));

    // Bytes outside the fields stay as they were.
    for (std::size_t i = 0; i < 258; ++i)
        ASSERT_EQ(image[i], 0) << i;
    EXPECT_EQ(image[268], 0);
    EXPECT_EQ(image[290], 0);

    // Four digits are kept, so the upper ones of a longer number are lost.
    eeprom::SetSerialDigits(image, 1234567);
    EXPECT_EQ(eeprom::SerialDigits(image), 4567u);
}

TEST(EepromImage, CalibrationTableEntries)
{
    eeprom::Image image{};
    // Byte entry n starts at byte 294 + n: entry 4 is bytes 298, 299 and 300.
    eeprom::WriteByteEntry(image, 4, {200, 100, 50});
    EXPECT_EQ(image[298], 200);
    EXPECT_EQ(image[300], 50);
    const auto bytes = eeprom::ReadByteEntry(image, 4);
    EXPECT_EQ(bytes.gain, 200u);
    EXPECT_EQ(bytes.offset, 100u);
    EXPECT_EQ(bytes.position, 50u);

    // Word entry n starts at word 147 + n, low byte first: entry 9 is words 156 to 158.
    eeprom::WriteWordEntry(image, 9, {0x1234, 0xBEEF, 0x8000});
    EXPECT_EQ(image[294 + 18], 0x34);
    EXPECT_EQ(image[294 + 19], 0x12);
    EXPECT_EQ(eeprom::Word(image, 147 + 9 + 1), 0xBEEF);
    const auto words = eeprom::ReadWordEntry(image, 9);
    EXPECT_EQ(words.gain, 0x1234u);
    EXPECT_EQ(words.position, 0x8000u);

    // The last words of the image, and nothing beyond it.
    eeprom::WriteWordEntry(image, 107, {1, 2, 3});
    EXPECT_EQ(eeprom::Word(image, 255), 2);
    // Entry 107 would need words 254 to 256; the third is past the end, so it is dropped and reads
    // as 0.
    EXPECT_EQ(eeprom::ReadWordEntry(image, 107).position, 0u);
    eeprom::WriteByteEntry(image, 216, {7, 8, 9});
    EXPECT_EQ(image[511], 8);
}
