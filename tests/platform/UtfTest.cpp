#include "platform/Utf.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Utf, RoundTripAndReplacement)
{
    const std::string text = "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    EXPECT_EQ(Utf8ToUtf16(text), u"A\u00e9\u20ac\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    // A stray byte, a truncated sequence followed by ASCII, an overlong form and a surrogate.
    EXPECT_EQ(Utf8ToUtf16("a\xff"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xe2\x82"
                          "z"),
              u"\uFFFDz");
    EXPECT_EQ(Utf8ToUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98"), u"\uFFFD");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(lone, 4)), "x\xef\xbf\xbdy\xef\xbf\xbd");
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_TRUE(IsValidUtf8("\xef\xbf\xbd"));
    EXPECT_FALSE(IsValidUtf8("\xe2\x82"));
    EXPECT_EQ(Utf8Length(text), 4u);
    EXPECT_EQ(Utf8PrefixBytes(text, 2), 3u);
    EXPECT_EQ(Utf8PrefixBytes("\xe2\x82", 1), 2u); // an invalid sequence is one character
}

TEST(Utf, FixedFieldsNeverSplitAPair)
{
    char16_t field[4];
    EXPECT_TRUE(Utf8ToUtf16Field("ab", field, 4));
    EXPECT_EQ(Utf16FieldToUtf8(field, 4), "ab");
    EXPECT_EQ(field[3], u'\0');
    EXPECT_FALSE(Utf8ToUtf16Field("ab\xf0\x9f\x98\x80", field, 4)); // the pair does not fit after "ab"
    EXPECT_EQ(Utf16FieldToUtf8(field, 4), "ab");
    const char16_t full[3] = {u'x', u'y', u'z'}; // no NUL within the field
    EXPECT_EQ(Utf16FieldToUtf8(full, 3), "xyz");
}
