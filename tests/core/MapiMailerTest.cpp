/*
 * Runs the mailer against a shell script named xdg-email that is put first on PATH. The script
 * records its arguments in a file and returns a chosen exit code, so a test loads the mailer,
 * sends, and then reads back either the command line or the captured log. The fixture changes
 * state shared by the whole process, namely environment variables and the global user data root,
 * and undoes this in its destructor. The last test needs none of this and checks how a recipient
 * string splits into name and address.
 */
#include "core/MapiMailer.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using korvel::test::LogCapture;
using korvel::test::ReadFileBytes;
using korvel::test::ScriptedPrompts;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;

namespace {

// A stand-in xdg-email on PATH that writes its arguments, one per line, and exits with the
// code in FAKE_MAIL_EXIT.
class MapiMailerTest : public ::testing::Test
{
protected:
    MapiMailerTest() : global(CGlobal::Instance()), savedRoot(global.m_userDataRoot)
    {
        fs::create_directories(bin);
        WriteFileBytes(bin / "xdg-email",
                       "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$FAKE_MAIL_ARGS\"\n"
                       "exit \"${FAKE_MAIL_EXIT:-0}\"\n");
        // The script can be started as a program only with its execute bit set.
        chmod((bin / "xdg-email").c_str(), 0755);
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
        setenv("FAKE_MAIL_ARGS", args.c_str(), 1);
        setenv("FAKE_MAIL_EXIT", "0", 1);
        // The trailing slash matters: parent_path() of "x/data/" is "x/data", which the first test
        // compares with the folder of the log file.
        global.m_userDataRoot = home.Root() / "data/";
        fs::create_directories(global.m_userDataRoot);
    }
    ~MapiMailerTest() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("FAKE_MAIL_ARGS");
        unsetenv("FAKE_MAIL_EXIT");
        global.m_userDataRoot = savedRoot;
    }

    // The script truncates its output file on each run, so this returns the arguments of the
    // latest send. An argument holding a line break would come back as two entries.
    std::vector<std::string> Args() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFileBytes(args));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // Members are initialised in declaration order: home must precede bin and args, which are
    // built from its root, and global must precede savedRoot, which reads from it.
    TempHome home;
    CGlobal& global;
    fs::path savedRoot;
    fs::path bin = home.Root() / "bin";
    fs::path args = home.Root() / "args.txt";
    std::string savedPath;
};

} // namespace

TEST_F(MapiMailerTest, HandsTheExistingFilesToTheMailProgram)
{
    LogCapture log;
    const fs::path settings = home.Root() / "KorvelDSO-2.1.5.ini";
    const fs::path recent = home.Root() / ".KorvelDSO-2.1.5.ini";
    WriteFileBytes(settings, "[General]\n");
    WriteFileBytes(recent, "x");
    CMapiMailer mailer;
    ASSERT_TRUE(mailer.Load());
    // The missing file sits between two existing ones, so the test shows that it is skipped
    // without failing the send or disturbing the order of the others.
    EXPECT_TRUE(mailer.Send("KorvelTech Support <support@korvel.example>", "KorvelDSO 2.1.5 feedback",
                            {settings, home.Root() / "missing.log", recent}, nullptr));
    EXPECT_EQ(Args(), (std::vector<std::string>{"--utf8", "--subject", "KorvelDSO 2.1.5 feedback", "--attach",
                                                settings.string(), "--attach", recent.string(),
                                                "support@korvel.example"}));
    EXPECT_TRUE(log.Has("[405] File attachment " + (home.Root() / "missing.log").string() + " not found"));
    // The log was closed for the mail program and is open again in the user data root.
    EXPECT_TRUE(CLogFile::Instance().IsOpen());
    EXPECT_EQ(CLogFile::Instance().Path().parent_path(), global.m_userDataRoot.parent_path());

    // "Support" has no address part, so the name itself becomes the last argument.
    EXPECT_TRUE(mailer.Send("Support", "s", {}, nullptr));
    EXPECT_EQ(Args(), (std::vector<std::string>{"--utf8", "--subject", "s", "Support"}));
    mailer.Unload();
    mailer.Unload();
    EXPECT_FALSE(mailer.IsLoaded());
}

TEST_F(MapiMailerTest, FailuresAreLoggedAndShown)
{
    LogCapture log;
    CMapiMailer mailer;
    EXPECT_FALSE(mailer.Send("Support", "s", {}, nullptr)); // not loaded
    EXPECT_TRUE(log.Has("[406] xdg-email not loaded"));
    ASSERT_TRUE(mailer.Load());
    // The "<" is not at position 0, so the text splits, and the blanks before it trim to an empty
    // name.
    EXPECT_FALSE(mailer.Send("  <support@korvel.example>", "s", {}, nullptr));
    EXPECT_TRUE(log.Has("[403] Recipient name is empty."));

    setenv("FAKE_MAIL_EXIT", "4", 1);
    EXPECT_FALSE(mailer.Send("Support", "s", {}, nullptr));
    EXPECT_TRUE(log.Has("[407] xdg-email failed -- 4"));
    {
        // The exit code is still 4 and the script is still on PATH, so loading succeeds and the
        // prompt is the one for a failed send.
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Unable to send mail");
        EXPECT_FALSE(CMapiMailer::MailFiles("Support <s@k.example>", "s", {}, nullptr));
    }

    setenv("PATH", (home.Root() / "empty").c_str(), 1);
    EXPECT_FALSE(CMapiMailer().Load());
    EXPECT_TRUE(log.Has("[400] xdg-email not found -- 2"));
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Unable to open mail client");
    EXPECT_FALSE(CMapiMailer::MailFiles("Support <s@k.example>", "s", {}, nullptr));
    EXPECT_NE(prompts.Asked().at(0).text.find("xdg-utils"), std::string::npos);
}

TEST(MapiMailer, SplitsTheRecipient)
{
    struct Case
    {
        const char* text;
        const char* name;
        const char* address;
    };
    // The split is at the first "<". In the last row the text after it is "b> <c>"; the first ">"
    // becomes a blank and the second stays, which gives "b  <c>" with two blanks.
    const Case cases[] = {
        {"KorvelTech Support <support@korvel.example>", "KorvelTech Support", "support@korvel.example"},
        {"  Name   <  a@b.example  >  ", "Name", "a@b.example"},
        {"Just A Name", "Just A Name", ""},
        {"<a@b.example>", "<a@b.example>", ""}, // "<" at position 0 is no separator
        {"A <b> <c>", "A", "b  <c>"},
    };
    for (const Case& c : cases) {
        std::string name, address;
        CMapiMailer::SplitRecipient(c.text, name, address);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(address, c.address) << c.text;
    }
}
