/*
 * Checks how POSIX locale names become Windows language ids, how ids become three-letter
 * abbreviations, and which ids count as installed. The last test steers the system language
 * through environment variables. These belong to the whole process, so LocaleEnvironment restores
 * them at the end of each block.
 */
#include "platform/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(Locale, LocaleNamesGiveFullWindowsLanguageIds)
{
    // The low ten bits of an id are the language and the bits above are the variant: 0x0807 is
    // language 7, variant 2. The decimal rows work alike, 1028 being 0x0404 and 2052 being 0x0804.
    // Encoding and modifier are ignored, a bare language gets its default variant, and an unknown
    // language gives 0.
    const struct
    {
        const char* name;
        std::uint16_t id;
    } cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_CH", 0x0807},
        {"de_BE", 0x0407}, // unlisted territory
        {"en_US", 0x0409},
        {"en_GB.utf8", 0x0809},
        {"en", 0x0409},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"zh_TW", 1028},
        {"zh_CN.GB2312", 2052},
        {"zh", 2052},
        {"zh_HK", 0x0C04},
        {"zh-Hant-TW", 1028},
        {"zh_Hant_HK", 0x0C04},
        {"nl_NL@euro", 0x0413},
        {"es_ES", 0x0C0A},
        {"fr_CA", 0x0C0C},
        {"ja_JP", 0x0411},
        {"ko_KR.EUC-KR", 0x0412},
        {"xx_YY", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::LanguageIdFromLocaleName(c.name), c.id) << c.name;
}

TEST(Locale, AbbreviationsOfFullAndPrimaryIds)
{
    // Ids below 0x400 carry a language alone and get its default. A full id may differ from it: 10
    // gives ESN, but 0x040A, the same language with variant 1, gives ESP.
    const struct
    {
        std::uint16_t id;
        const char* abbreviation;
    } cases[] = {
        {9, "ENU"},  {1033, "ENU"},   {7, "DEU"},      {10, "ESN"},     {12, "FRA"},
        {16, "ITA"}, {17, "JPN"},     {18, "KOR"},     {1028, "CHT"},   {2052, "CHS"},
        {4, "CHS"},  {0x0C04, "ZHH"}, {0x0413, "NLD"}, {0x040A, "ESP"},
    };
    for (const auto& c : cases) {
        std::string abbreviation;
        EXPECT_TRUE(platform::LocaleAbbreviation(c.id, abbreviation)) << c.id;
        EXPECT_EQ(abbreviation, c.abbreviation) << c.id;
    }
    // On failure the output string must keep its content, which the preset "x" makes visible.
    std::string untouched = "x";
    EXPECT_FALSE(platform::LocaleAbbreviation(0x7777, untouched));
    EXPECT_FALSE(platform::LocaleAbbreviation(0, untouched));
    EXPECT_EQ(untouched, "x");
}

TEST(Locale, KnownLocalesAreInstalled)
{
    for (std::uint16_t id : {0x412, 0x411, 0x804, 0x404, 9})
        EXPECT_TRUE(platform::IsLocaleInstalled(id)) << id;
    EXPECT_FALSE(platform::IsLocaleInstalled(0x7777));
}

// Sets the variables for the test's lifetime and puts the old values back.
class LocaleEnvironment
{
public:
    // A null argument unsets the variable, which differs from an empty string, where it exists
    // without content.
    LocaleEnvironment(const char* all, const char* messages, const char* lang)
    {
        Set("LC_ALL", all);
        Set("LC_MESSAGES", messages);
        Set("LANG", lang);
    }
    ~LocaleEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            // No saved value means the variable did not exist before, so it is removed rather than
            // left empty.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before setenv or unsetenv runs, since either may invalidate the
        // pointer from getenv.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(Locale, SystemLanguageFollowsTheMessageLocaleVariables)
{
    {
        LocaleEnvironment env("zh_HK.UTF-8", "de_DE.UTF-8", "nl_NL.UTF-8");
        EXPECT_EQ(platform::SystemDefaultLanguageId(), 0x0C04);
    }
    {
        // LC_ALL comes before LC_MESSAGES, and that before LANG. An empty LC_ALL counts as not
        // set, so the German LC_MESSAGES decides here.
        LocaleEnvironment env("", "de_DE.UTF-8", "nl_NL.UTF-8");
        EXPECT_EQ(platform::SystemDefaultLanguageId(), 0x0407);
    }
    {
        LocaleEnvironment env(nullptr, nullptr, "nl_NL.UTF-8");
        EXPECT_EQ(platform::SystemDefaultLanguageId(), 0x0413);
    }
}

} // namespace
