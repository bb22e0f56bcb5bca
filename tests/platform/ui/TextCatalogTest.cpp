/*
 * Checks how a text catalog resolves strings and dialog texts: the loaded language library first,
 * then the built-in English, then a placeholder for strings or null for the Find calls. The tests
 * load and unload a French library, try one that cannot be loaded, and look into the program's own
 * catalog.
 */
#include "platform/ui/TextCatalog.h"

#include "platform/ui/FrameworkStrings.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const KorvelResString kEnglish[] = {
    {0xF112, "Please enter an integer between %1 and %2."},
    {2279, "Unable to open mail client"},
    {2280, "Unable to send mail"},
};
// Control id 0 holds the dialog's caption.
const KorvelResDialogText kEnglishDialogs[] = {
    {160, 0, "Configure Preferences"},
    {160, 1083, "Sho&w ToolTips"},
};

} // namespace

TEST(TextCatalog, LanguageLibraryReplacesWhatItTranslates)
{
    TextCatalog catalog;
    catalog.AddStrings(kEnglish);
    catalog.AddDialogTexts(kEnglishDialogs);
    EXPECT_EQ(catalog.String(2279), "Unable to open mail client");
    // The placeholder pads the decimal id with zeros to eight digits.
    EXPECT_EQ(catalog.String(9999), "STRING_00009999");
    EXPECT_EQ(catalog.FindString(9999), nullptr);

    std::string error;
    ASSERT_TRUE(catalog.LoadLanguage(KORVEL_RESFRA_LIB, &error)) << error;
    EXPECT_TRUE(catalog.HasLanguage());
    EXPECT_EQ(catalog.String(2279), "Impossible d'ouvrir le client de messagerie");
    EXPECT_EQ(catalog.String(0xF112), "Veuillez entrer un entier compris entre %1 et %2.");
    EXPECT_STREQ(catalog.FindDialogText(160, 0), "Configurer les préférences");
    // What the library lacks stays English; what neither has reads as the placeholder.
    EXPECT_EQ(catalog.String(2280), "Unable to send mail");
    EXPECT_STREQ(catalog.FindDialogText(160, 1083), "Sho&w ToolTips");
    EXPECT_EQ(catalog.String(9999), "STRING_00009999");
    EXPECT_EQ(catalog.FindDialogText(160, 4242), nullptr);

    // Loading hides the English entries rather than overwriting them, so unloading brings them
    // back.
    catalog.UnloadLanguage();
    EXPECT_FALSE(catalog.HasLanguage());
    EXPECT_EQ(catalog.String(2279), "Unable to open mail client");
    EXPECT_STREQ(catalog.FindDialogText(160, 0), "Configure Preferences");
}

TEST(TextCatalog, UnusableLibraryChangesNothing)
{
    TextCatalog catalog;
    catalog.AddStrings(kEnglish);
    std::string error;
    // A failed load must report a reason and leave the English texts in use.
    EXPECT_FALSE(catalog.LoadLanguage("/nonexistent/ResXYZ.so", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(catalog.HasLanguage());
    EXPECT_EQ(catalog.String(2279), "Unable to open mail client");
}

TEST(TextCatalog, ProgramCatalogHoldsTheFrameworkTexts)
{
    EXPECT_EQ(ProgramTexts().String(AFX_IDP_PARSE_INT_RANGE), "Please enter an integer between %1 and %2.");
    // Eight digits is a minimum: 0x7FFFFFF0 is 2147483632, and all ten digits are kept.
    EXPECT_EQ(ProgramTexts().String(0x7FFFFFF0u), "STRING_2147483632");
}
