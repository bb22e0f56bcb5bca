/*
 * Takes one missing folder through CheckDirectory with scripted answers. The blocks depend on
 * their order: refusing leaves the folder absent for the second question, and accepting makes it,
 * so the last check finds it and has nothing to ask.
 */
#include "core/ui/CheckDirectory.h"

#include "platform/ui/Ids.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace korvel::test;

TEST(CheckDirectoryUi, AsksAndWarnsThroughThePromptLayer)
{
    TempHome home;
    const std::string missing = (home.Temp() / "runs").string();
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDNO, "The directory '" + missing + "' does not exist.");
        EXPECT_FALSE(CheckDirectory(missing));
        // The low four bits of the type hold the button set, so the mask drops icon flags before
        // the comparison.
        ASSERT_EQ(prompts.Asked().size(), 1u);
        EXPECT_EQ(prompts.Asked()[0].type & 0xF, platform::MB_YESNO);
    }
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "Do you want to create it?");
        EXPECT_TRUE(CheckDirectory(missing));
    }
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Invalid directory");
        EXPECT_FALSE(CheckDirectory(""));
    }
    ScriptedPrompts none; // an existing folder shows nothing
    EXPECT_TRUE(CheckDirectory(missing));
    EXPECT_TRUE(none.Asked().empty());
}
