/*
 * Runs the stream-to-memory wizard under scripted dialogs and checks its page order, the contents
 * of its fields, the settings it stores and the result it returns. A test sets config keys and
 * host callbacks, passes Run a lambda that acts on the open sheet, and reads whatever the wizard
 * stored after Run returns. Replies to prompts are queued before the click that raises them.
 * SetActivePage takes a zero-based index while ActiveId gives a template id: index 6 is page 308,
 * index 7 is 309 and index 9 is 311.
 */
#include "acquisition/ui/StmPropSheet.h"
#include "acquisition/ui/StreamExportPage.h"
#include "acquisition/ui/StreamFilePage.h"
#include "acquisition/ui/StreamMemoryPage.h"
#include "acquisition/ui/StreamModePage.h"
#include "acquisition/ui/StreamOptionsPage.h"
#include "acquisition/ui/StreamTitlePage.h"
#include "platform/ui/Ids.h"
#include "tests/acquisition/ui/StreamWizardFixture.h"
#include "tests/support/LogCapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

namespace korvel::test {
namespace {

using platform::ID_WIZBACK;
using platform::ID_WIZFINISH;
using platform::ID_WIZNEXT;
using M = CStmPropSheet;

class StreamToMemoryWizardTest : public StreamWizardTest
{
protected:
    // Registers drive as the handler for the sheet's dialog id and then starts the wizard, so the
    // clicks made in drive decide how the run ends. Returns true once Finish is accepted and false
    // after Cancel. Registration must come first, because the sheet is already closed when
    // RunStreamToMemoryWizard returns.
    bool Run(const std::function<void(M&)>& drive, StreamWizardHost host)
    {
        // The cast relies on kSheetId being the id of this sheet class. drive is captured by
        // reference, so the handler is usable only until Run returns.
        prompts.Dialog(M::kSheetId, [&](platform::Dialog& d) { drive(static_cast<M&>(d)); });
        return RunStreamToMemoryWizard(nullptr, std::move(host), &result);
    }
    // Uses the fixture's host, whose planner reads fitTransfers when it is called, so a test can
    // steer the plan by setting that field alone.
    bool Run(const std::function<void(M&)>& drive) { return Run(drive, Host()); }
    // Filled through the pointer given to the wizard. Run does not reset it, so a second Run in
    // one test starts with the values of the first.
    IRecordingHost::StreamWizardResult result;
};

TEST_F(StreamToMemoryWizardTest, ThePagesRunInOrderWithTheirHeaders)
{
    config().StmMode = 1;
    Run([&](M& sheet) {
        // Mode 1 goes from 304 straight to 306; page 305 is not on its path, although the sheet
        // holds it at index 3.
        const std::vector<std::pair<int, const char*>> pages{{302, ""},
                                                             {303, "1. Select mode"},
                                                             {304, "2. Set single record options"},
                                                             {306, "3. Configure board"},
                                                             {307, "4. Set transfer options"},
                                                             {308, "5. Set system memory options"},
                                                             {309, "6. Save to file"},
                                                             {310, "7. Select file options"},
                                                             {311, ""}};
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(ActiveId(sheet), pages[i].first);
            EXPECT_EQ(sheet.HeaderSubtitleText(), pages[i].second);
            // Next is clicked on eight of the nine pages, so the last pass checks 311 and leaves
            // the sheet there for the button checks below.
            if (i + 1 < pages.size())
                sheet.Click(ID_WIZNEXT);
        }
        EXPECT_FALSE(sheet.Item(ID_WIZNEXT)->isEnabled());
        // With saving on, as the fixture sets it, Back from the last page lands on the export page
        // 310.
        sheet.Click(ID_WIZBACK);
        EXPECT_EQ(ActiveId(sheet), 310);
        sheet.Click(platform::IDCANCEL);
    });
}

TEST_F(StreamToMemoryWizardTest, WithoutSavingExportIsSkippedAndRequiredBytesAreDisabled)
{
    config().StmMode = 1;
    config().SingleTransfersPerAcquisition = 3;
    Run([&](M& sheet) {
        sheet.SetActivePage(7);
        CStreamFilePage& file = sheet.FilePage();
        // 3 transfers of 4096 samples on 2 channels of 2 bytes.
        EXPECT_EQ(Text(file, 2066), "48 K");
        // The fixture starts with saving on, so this click turns it off and the fields that depend
        // on it must go grey.
        file.Click(2056);
        for (const int id : {2057, 2058, 2060, 2061, 2063, 2065, 2066})
            EXPECT_FALSE(file.Item(id)->isEnabled()) << id;
        // The export page 310 is skipped in both directions: Next goes from 309 to 311, and Back
        // returns from 311 to 309.
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 311);
        sheet.Click(ID_WIZBACK);
        EXPECT_EQ(ActiveId(sheet), 309);
        sheet.Click(ID_WIZBACK);
        EXPECT_EQ(ActiveId(sheet), 308);
        sheet.Click(platform::IDCANCEL);
    });
}

TEST_F(StreamToMemoryWizardTest, ARunThatDoesNotFitAsksForFewerTransfers)
{
    config().StmMode = 1;
    config().SingleTransfersPerAcquisition = 10;
    // Starts away from zero so that the final check proves the wizard wrote the 0 itself.
    config().PreTrigPercent = 25;
    // The planner reports room for 3 transfers while 10 are asked for. The memory page shows both
    // numbers, and Finish has to ask.
    fitTransfers = 3;
    const bool finished = Run([&](M& sheet) {
        sheet.SetActivePage(6);
        Type(*sheet.MemoryPage(), CStreamMemoryPage::IDC_PERCENT, "99");
        EXPECT_EQ(Text(*sheet.MemoryPage(), CStreamMemoryPage::IDC_MAX_TRANSFERS), "3");
        EXPECT_EQ(Text(*sheet.MemoryPage(), CStreamMemoryPage::IDC_TRANSFERS), "10");
        // Answering No keeps the wizard open and moves it from the last page to the memory page,
        // where the share can be changed.
        prompts.Answer(platform::IDNO, "3 of 10 transfers can be stored");
        sheet.SetActivePage(9);
        sheet.Click(ID_WIZFINISH);
        EXPECT_EQ(ActiveId(sheet), 308);
        prompts.Answer(platform::IDYES, "Do you want to make 3 transfers?");
        // This Finish is clicked on page 308, without going back to the last page. Yes accepts the
        // smaller run, so transfersToMake becomes 3 instead of 10.
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(result.transfersToMake, 3);
    EXPECT_DOUBLE_EQ(config().MemoryAllocPercent, 99);
    // Mode 1 has no trigger: no pre-trigger share either.
    EXPECT_DOUBLE_EQ(config().PreTrigPercent, 0);
}

TEST_F(StreamToMemoryWizardTest, WhenNoTransferFitsFinishStaysOnTheMemoryPage)
{
    config().StmMode = 1;
    config().SingleTransfersPerAcquisition = 10;
    fitTransfers = 0;
    const bool finished = Run([&](M& sheet) {
        sheet.SetActivePage(9);
        // Even Yes cannot finish here, since a run of 0 transfers is no run; the sheet moves to
        // page 308 and only Cancel ends it.
        prompts.Answer(platform::IDYES, "0 of 10 transfers can be stored");
        sheet.Click(ID_WIZFINISH);
        EXPECT_EQ(ActiveId(sheet), 308);
        sheet.Click(platform::IDCANCEL);
    });
    EXPECT_FALSE(finished);
}

// The memory is planned for the samples the run allocates: packed only when packing is on.
TEST_F(StreamToMemoryWizardTest, TheMemoryIsPlannedAtTheWidthTheRunAllocates)
{
    config().StmMode = 1;
    config().StmSamplePackingModeId = 2;
    for (const bool packing : {false, true}) {
        config().StmEnableSamplePacking = packing;
        std::vector<int> bits;
        StreamWizardHost host = Host();
        // Records the sample width the wizard plans with. Returning 1000 leaves ample room for the
        // single transfer of the fixture, so Finish raises no question about fewer transfers.
        host.planStreamBuffers = [&bits](int b, std::uint32_t, double) {
            bits.push_back(b);
            return 1000u;
        };
        Run(
            [&](M& sheet) {
                // Visiting the memory page before finishing lets the widths planned there be
                // recorded along with those planned on Finish.
                sheet.SetActivePage(6);
                sheet.SetActivePage(9);
                sheet.Click(ID_WIZFINISH);
            },
            std::move(host));
        // Without this check the loop below would pass on an empty list, that is, if the planner
        // had never been called.
        ASSERT_FALSE(bits.empty());
        for (const int b : bits)
            EXPECT_EQ(b, packing ? 12 : 16) << packing;
    }
}

TEST_F(StreamToMemoryWizardTest, DualPortedMemoryIsChosenWheneverTheBoardTakesIt)
{
    config().StmMode = 2;
    config().OptionsEnableFifoStreaming = true;
    StreamWizardHost host = Host();
    bool dualPorted = true;
    // With dualPorted false, only flag sets containing 0x800 are accepted. The variable is
    // captured by reference, so the copies of host passed to Run follow its value in each round.
    host.admaFlagsSupported = [&](std::uint32_t flags) { return dualPorted || (flags & 0x800); };
    // Each round starts from the opposite of what it must store: the first turns true into false,
    // and the second turns that false back into true. A wizard that left the key alone would fail
    // both.
    for (const bool supported : {true, false}) {
        SCOPED_TRACE(supported);
        dualPorted = supported;
        Run(
            [&](M& sheet) {
                sheet.SetActivePage(5);
                CStreamOptionsPage& options = sheet.OptionsPage();
                EXPECT_EQ(options.Control<QRadioButton>(2083)->isChecked(), supported);
                EXPECT_EQ(options.Control<QRadioButton>(2084)->isChecked(), !supported);
                EXPECT_EQ(options.Item(2083)->isEnabled(), supported);
                sheet.Click(ID_WIZFINISH);
            },
            host);
        EXPECT_EQ(config().OptionsEnableFifoStreaming, !supported);
    }
}

TEST_F(StreamToMemoryWizardTest, ThePackModeComboListsWhatTheBoardPacks)
{
    config().StmMode = 1;
    config().StmEnableSamplePacking = false;
    config().StmSamplePackingModeId = 2;
    StreamWizardHost host = Host();
    // Refuses the very mode the config holds, so the combo cannot select the stored value and must
    // fall back to another row.
    host.packingSupported = [](std::int32_t mode) { return mode != 2; };
    Run(
        [&](M& sheet) {
            sheet.SetActivePage(5);
            CStreamOptionsPage& options = sheet.OptionsPage();
            auto* combo = options.Control<QComboBox>(2265);
            ASSERT_EQ(combo->count(), 1);
            EXPECT_EQ(combo->currentIndex(), 0); // mode 2 is not there: the first row
            EXPECT_FALSE(combo->isEnabled());
            EXPECT_FALSE(options.Item(2264)->isEnabled());
            // Switches packing on, which enables the combo and item 2264 with it. Finish then
            // stores mode 1, the row that was left, in place of the configured 2.
            options.Click(2263);
            EXPECT_TRUE(combo->isEnabled());
            EXPECT_TRUE(options.Item(2264)->isEnabled());
            sheet.Click(ID_WIZFINISH);
        },
        host);
    EXPECT_TRUE(config().StmEnableSamplePacking);
    EXPECT_EQ(config().StmSamplePackingModeId, 1);
}

TEST_F(StreamToMemoryWizardTest, FinishStoresTheWizardsKeysAndCancelNone)
{
    config().StmMode = 3;
    config().AutoDmaMode = 0;
    config().StmSamplePackingModeId = 2;
    // Snapshot of the stored keys; comparing whole snapshots also catches keys the wizard should
    // not have touched.
    auto before = Settings();
    Run([&](M& sheet) { sheet.Click(platform::IDCANCEL); });
    EXPECT_TRUE(Changed(before, Settings()).empty());

    Run([&](M& sheet) {
        sheet.WelcomePage().Click(2092);
        sheet.Click(ID_WIZNEXT);
        // Going from mode 3 to mode 2 changes Stm/Mode but leaves AutoDmaMode at 0; the next run
        // shows that choosing mode 3 sets it to 1.
        sheet.ModePage().Click(sheet.ModePage().RadioId(2));
        sheet.Click(ID_WIZFINISH);
    });
    const std::set<std::string> changed{"Stm/HideWelcomePage", "Stm/Mode"};
    EXPECT_EQ(Changed(before, Settings()), changed);
    EXPECT_EQ(config().AutoDmaMode, 0);

    // A new snapshot, so that the keys changed by the previous run are not counted again.
    before = Settings();
    Run([&](M& sheet) {
        sheet.ModePage().Click(sheet.ModePage().RadioId(3));
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_EQ(config().AutoDmaMode, 1);
    EXPECT_EQ(Changed(before, Settings()), (std::set<std::string>{"Stm/Mode", "AutoDmaMode"}));
}

TEST_F(StreamToMemoryWizardTest, TheFilePageShowsFreeSpaceAfterBrowsingAndExportAsksYesOrNo)
{
    config().StmMode = 1;
    config().ExportDisplayFile = true;
    facts.ok = false; // the loaded folder's volume cannot be asked
    const auto other = home.Root() / "other";
    std::filesystem::create_directories(other);
    Run([&](M& sheet) {
        sheet.SetActivePage(7);
        CStreamFilePage& file = sheet.FilePage();
        EXPECT_EQ(Text(file, 2063), "?");
        // The volume source returns the fixture's facts at the time of the call, so these values
        // take effect when browsing asks again.
        facts.ok = true;
        facts.freeBytes = 2048;
        prompts.Choose(platform::PromptKind::Folder, {other.string()});
        file.Click(2061);
        EXPECT_EQ(Text(file, 2060), other.string());
        EXPECT_EQ(Text(file, 2063), "2 K");
        // The run needs 4096 samples x 2 channels x 2 bytes = 16 K, more than the 2 K just shown,
        // so plenty of room is restored before moving on.
        facts.freeBytes = 1ull << 40;
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 310);
        sheet.ExportPage().Click(2136);
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_EQ(config().FileFolder, other.string());
    EXPECT_FALSE(config().ExportDisplayFile);
}

TEST_F(StreamToMemoryWizardTest, F1OpensTheActivePagesTopic)
{
    Run([&](M& sheet) {
        // Walks by index rather than with Next, so pages that the current mode would skip are
        // covered too.
        for (int index = 0; index < sheet.GetPageCount(); ++index) {
            sheet.SetActivePage(index);
            PressF1(sheet);
        }
        sheet.Click(platform::IDCANCEL);
    });
    std::vector<std::string> topics;
    for (const std::string& url : prompts.OpenedUrls())
        topics.push_back(url.substr(url.rfind('/') + 1));
    std::vector<std::string> expected;
    // A topic number is 0x20000 plus the page's template id: 0x2012E is 0x20000 + 302, giving
    // 131374.html, and 0x20137 belongs to page 311. That makes ten topics, in page order.
    for (std::uint32_t context = 0x2012E; context <= 0x20137; ++context)
        expected.push_back(std::to_string(context) + ".html");
    EXPECT_EQ(topics, expected);
}

TEST_F(StreamToMemoryWizardTest, WithoutABoardTheModeAndOptionsPagesLogAndStillRun)
{
    // A default host with only the planner set, so the pages have no board to query but Finish can
    // still plan the memory.
    StreamWizardHost host;
    host.planStreamBuffers = [](int, std::uint32_t, double) { return 1000u; };
    // Must exist before Run, because the messages are logged while the pages initialise.
    LogCapture log;
    const bool finished = Run(
        [&](M& sheet) {
            sheet.SetActivePage(1);
            sheet.SetActivePage(5);
            sheet.Click(ID_WIZFINISH);
        },
        host);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(log.Has("CStmModePage::OnInitDialog() could not retrieve board"));
    EXPECT_TRUE(log.Has("CStmOptionsPage::OnInitDialog() cannot access board"));
}

} // namespace
} // namespace korvel::test
