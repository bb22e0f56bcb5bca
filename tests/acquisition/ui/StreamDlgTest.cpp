/*
 * Checks how the stream-to-disk dialog ties the number of acquisitions to the free space of the
 * destination volume. The tests replace the source of VolumeFacts, so free space, sector size and
 * errors are whatever a test claims; the dialog reads them when it opens, on a timer tick, and
 * when the folder changes. From the free bytes comes a maximum count that switches Acquire on or
 * off, while OK makes a stricter check that adds the file header. When the volume cannot be read,
 * both checks are skipped.
 */
#include "acquisition/ui/StreamDlg.h"

#include "acquisition/VolumeFacts.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>

namespace korvel::test {
namespace {

using D = CStreamDlg;

class StreamDlgTest : public ::testing::Test
{
protected:
    StreamDlgTest()
    {
        dlg.FileName = "run";
        dlg.Directory = home.Root().string();
        dlg.Acquisitions = 4;
        dlg.BytesPerAcquisition = 1000;
        dlg.HeaderBytes = 232;
        dlg.UserDataFolder = home.Root().string();
        Claim(10'100);
    }
    // The source is shared by the whole process. An empty function removes the test's lambda so
    // that the next test does not inherit it.
    ~StreamDlgTest() override { VolumeFacts::SetSource({}); }

    // The folder's volume has that many bytes free (-1: it cannot be asked).
    void Claim(std::int64_t free)
    {
        // The figure is captured by value and given for any folder. A new Claim while the dialog
        // is up is noticed at the next timer tick.
        VolumeFacts::SetSource([free](const std::filesystem::path&) {
            VolumeFacts facts;
            facts.ok = free >= 0;
            facts.error = free >= 0 ? 0 : 5;
            facts.freeBytes = free >= 0 ? static_cast<std::uint64_t>(free) : 0;
            facts.bytesPerSector = 512;
            return facts;
        });
    }
    static std::string Text(platform::Dialog& d, int id)
    {
        return d.Control<QLineEdit>(id)->text().toStdString();
    }
    // Enter presses the default button, so the test wants Acquire to hold that role alone and to
    // give it up when the count is not allowed.
    static bool AcquireIsDefault(platform::Dialog& d)
    {
        return d.Control<QPushButton>(platform::IDOK)->isDefault() &&
               !d.Control<QPushButton>(platform::IDCANCEL)->isDefault();
    }

    TempHome home;
    LogCapture log;
    ScriptedPrompts prompts;
    CStreamDlg dlg;
};

TEST_F(StreamDlgTest, AcquireIsOfferedOnlyForCountsTheFreeSpaceHolds)
{
    struct Case
    {
        const char* typed;
        bool acquire;
        const char* required;
    };
    // 10100 free bytes hold 10 acquisitions of 1000 bytes.
    const Case cases[] = {
        {"0", false, "0"},       {"-3", false, "0"},       {"1", true, "1.203 K"},
        {"10", true, "9.992 K"}, {"11", false, "10.97 K"},
    };
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(Text(d, D::IDC_AVAILABLE), "9.863 K");
        // 10100 / 1000, rounded down. The header is left out here, so 10 is offered although its
        // 10232 bytes exceed the free space.
        EXPECT_EQ(dlg.MaxAcquisitions(), 10);
        for (const Case& c : cases) {
            d.Control<QLineEdit>(D::IDC_ACQUISITIONS)->setText(c.typed);
            EXPECT_EQ(d.Item(platform::IDOK)->isEnabled(), c.acquire) << c.typed;
            EXPECT_EQ(AcquireIsDefault(d), c.acquire) << c.typed;
            EXPECT_EQ(Text(d, D::IDC_REQUIRED), c.required) << c.typed;
        }
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
}

TEST_F(StreamDlgTest, UnknownFreeSpaceShowsAQuestionMarkAndLeavesAcquireOn)
{
    Claim(-1);
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(Text(d, D::IDC_AVAILABLE), "?");
        d.Control<QLineEdit>(D::IDC_ACQUISITIONS)->setText("0");
        EXPECT_TRUE(d.Item(platform::IDOK)->isEnabled());
        EXPECT_TRUE(AcquireIsDefault(d));
        // About 1 GB, far above what the fixture claimed at first, yet accepted because no free
        // space is known.
        d.Control<QLineEdit>(D::IDC_ACQUISITIONS)->setText("1000000");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.Acquisitions, 1000000);
    // The 5 at the end is the error code that Claim(-1) put into the facts.
    EXPECT_TRUE(log.Has("[305] GetDiskFreeSpaceEx failed -- 5"));
}

TEST_F(StreamDlgTest, OkRefusesWhatTheFolderCannotHoldOrTheUserWillNotReplace)
{
    std::ofstream(home.Root() / "run.kvb") << "old";
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        // Ten acquisitions fit the free space, but not with the header.
        d.Control<QLineEdit>(D::IDC_ACQUISITIONS)->setText("10");
        // The order of the answers is the order of the checks: first the question about replacing,
        // then the space, where 10 x 1000 + 232 = 10232 is more than 10100.
        prompts.Answer(platform::IDYES, "run.kvb already exists.\nDo you want to replace it?");
        prompts.Answer(platform::IDOK, "Insufficient disk space on destination volume");
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen());
        d.Control<QLineEdit>(D::IDC_FILE)->setText("");
        prompts.Answer(platform::IDOK, "Please enter a file name");
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen());
        d.Control<QLineEdit>(D::IDC_FILE)->setText("run");
        // 9 x 1000 + 232 = 9232 bytes fit with the header, so only the question about the existing
        // file is left. No keeps the dialog open and Yes closes it.
        d.Control<QLineEdit>(D::IDC_ACQUISITIONS)->setText("9");
        prompts.Answer(platform::IDNO, "already exists");
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen());
        prompts.Answer(platform::IDYES, "already exists");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.Acquisitions, 9);
    // The second button of a Yes/No box is No, so pressing Enter without reading does not replace
    // the file.
    EXPECT_EQ(prompts.Asked().at(0).type,
              platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
}

TEST_F(StreamDlgTest, NoEnabledChannelAllowsAnyCountAndTheTimerFollowsTheFreeSpace)
{
    dlg.BytesPerAcquisition = 0;
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        // With 0 bytes per acquisition there is nothing to divide by, so the limit is the dialog's
        // fixed maximum.
        EXPECT_EQ(dlg.MaxAcquisitions(), D::kMaxAcquisitions);
        dlg.BytesPerAcquisition = 1000;
        Claim(3'500);
        // Neither new value counts until this tick. Then 3500 / 1000 gives 3, and 3500 / 1024 is
        // shown as 3.418 K.
        dlg.OnTimerTick();
        EXPECT_EQ(dlg.MaxAcquisitions(), 3);
        EXPECT_EQ(Text(d, D::IDC_AVAILABLE), "3.418 K");
        EXPECT_FALSE(d.Item(platform::IDOK)->isEnabled()); // 4 no longer fit
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
}

TEST_F(StreamDlgTest, BrowsingAndAnUnreadableVolumeSetTheLimitAgain)
{
    const std::filesystem::path small = home.Root() / "small";
    std::filesystem::create_directories(small);
    bool readable = true;
    // readable is captured by reference, so changing it in the script changes what the next query
    // returns. It is a local of this test, so nothing may ask for the volume after the body has
    // ended.
    VolumeFacts::SetSource([small, &readable](const std::filesystem::path& folder) {
        VolumeFacts facts;
        facts.ok = readable;
        facts.error = readable ? 0 : 2;
        facts.freeBytes = folder == small ? 2'500 : 10'100;
        return facts;
    });
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        prompts.Choose(platform::PromptKind::Folder, {small.string()});
        d.Click(D::IDC_BROWSE);
        const platform::Prompt& browser = prompts.Asked().back();
        EXPECT_EQ(browser.text, "Choose destination folder for acquisition file");
        // The folder browser starts in the directory the dialog already had.
        EXPECT_EQ(browser.path, home.Root().string());
        EXPECT_EQ(Text(d, D::IDC_DIRECTORY), small.string());
        // The chosen folder counts at once, without a tick: 2500 / 1000 gives 2.
        EXPECT_EQ(dlg.MaxAcquisitions(), 2);
        EXPECT_FALSE(d.Item(platform::IDOK)->isEnabled()); // 4 no longer fit
        // Once the volume cannot be read the space check is skipped, on OK as well.
        readable = false;
        dlg.OnTimerTick();
        EXPECT_EQ(Text(d, D::IDC_AVAILABLE), "?");
        EXPECT_TRUE(d.Item(platform::IDOK)->isEnabled());
        // Four acquisitions need 4232 bytes and the folder last claimed 2500, but an unreadable
        // volume stops nothing, so OK closes the dialog and keeps the 4.
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.Directory, small.string());
    EXPECT_EQ(dlg.Acquisitions, 4);
}

} // namespace
} // namespace korvel::test
