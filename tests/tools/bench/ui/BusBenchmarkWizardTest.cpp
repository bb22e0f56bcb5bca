/*
 * Drives the bus benchmark wizard from page to page and checks its texts, buttons, report files
 * and engine state. Run opens the dialog and hands it to a lambda that plays the user; StartRun
 * fills in the options and begins a benchmark, and Look then moves it along while firing the poll
 * timer by hand. The boards must be opened first. Tests compare Snapshot with the fixture's
 * earlier copy to see that the settings were put back. The two tests at the end check helper
 * functions without a wizard.
 */
#include "tools/bench/ui/BbmPropSheet.h"

#include "platform/Format.h"
#include "platform/ui/Ids.h"
#include "tests/tools/bench/BusBenchmarkFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <cerrno>
#include <memory>

using namespace korvel::test;

namespace {

using platform::ID_WIZBACK;
using platform::ID_WIZNEXT;
using O = CBbmOptionsPage;

class BusBenchmarkWizard : public BusBenchmarkFixture
{
protected:
    // The ids tell the pages apart: 251 is the opening page, 252 the options, 253 the busy page
    // and 254 the finish page.
    static int ActiveId(platform::PropertySheet& sheet) { return sheet.GetActivePage()->TemplateId(); }
    static std::string Text(platform::ControlSite& page, int id)
    {
        return page.Control<QLineEdit>(id)->text().toStdString();
    }
    static void Type(platform::ControlSite& page, int id, const char* text)
    {
        page.Control<QLineEdit>(id)->setText(text);
    }
    // Opens the wizard over the two test boards and drives it.
    int Run(const std::function<void(CBbmPropSheet&)>& drive)
    {
        // The handler is registered before the wizard opens, since the dialog is driven from
        // inside the call below. The cast is unchecked, so dialog 2446 has to be a CBbmPropSheet.
        prompts.Dialog(2446, [&](platform::Dialog& d) { drive(static_cast<CBbmPropSheet&>(d)); });
        BusBenchmarkDefaults defaults;
        // This is the 8 M limit that the options test runs into.
        defaults.maxSamplesPerTransfer = 8 * 1048576;
        defaults.transfersPerAcquisition = 10;
        return RunBusBenchmarkWizard(nullptr, *fake, defaults, [this] {
            ++configured;
            if (onConfigure)
                onConfigure();
        });
    }
    // Options of 1 K samples and the transfers; Next starts the run.
    void StartRun(CBbmPropSheet& sheet, const char* transfersPerRun)
    {
        sheet.Click(ID_WIZNEXT);
        O& options = sheet.OptionsPage();
        Type(options, O::IDC_SAMPLES, "1");
        options.Control<QComboBox>(O::IDC_UNIT)->setCurrentIndex(0);
        Type(options, O::IDC_TRANSFERS, transfersPerRun);
        sheet.Click(ID_WIZNEXT);
        // A failed ASSERT here leaves only StartRun; the calling test carries on.
        ASSERT_EQ(ActiveId(sheet), 253);
        // Either state will do, because a run that fails at its start can reach the finish page
        // without ever being seen running.
        ASSERT_TRUE(WaitUntil([&] { return sheet.Run().Running() || ActiveId(sheet) == 254; }));
    }
    // The callback fires the poll timer and reports whether the run goes on, so the sheet is
    // polled at moments the test chooses. Callers use the result as the sign that the run is still
    // going.
    bool Look(CBbmPropSheet& sheet, int k)
    {
        return Allow(k, sheet.Run(), [&sheet] {
            sheet.OnPollTimer();
            return sheet.Run().Running();
        });
    }

    ScriptedPrompts prompts;
    int configured = 0;
    std::function<void()> onConfigure;
};

TEST_F(BusBenchmarkWizard, OptionsShowTheTotalsAndRefuseSamplesBeyondTheBoard)
{
    OpenBoards();
    Run([&](CBbmPropSheet& sheet) {
        EXPECT_EQ(ActiveId(sheet), 251);
        sheet.Click(ID_WIZNEXT);
        ASSERT_EQ(ActiveId(sheet), 252);
        O& options = sheet.OptionsPage();
        EXPECT_EQ(sheet.HeaderTitleText(), "Select benchmark options");
        EXPECT_EQ(Text(options, O::IDC_CHANNELS), "4");
        Type(options, O::IDC_SAMPLES, "2");
        options.Control<QComboBox>(O::IDC_UNIT)->setCurrentIndex(0);
        Type(options, O::IDC_TRANSFERS, "10");
        // 2 K samples x 10 transfers; 4 channels of 2 bytes.
        EXPECT_EQ(Text(options, O::IDC_TOTAL_SAMPLES), "20 K");
        EXPECT_EQ(Text(options, O::IDC_TOTAL_BYTES), "160 K");
        // Changing the unit alone has to refresh the totals, with no new text typed.
        options.Control<QComboBox>(O::IDC_UNIT)->setCurrentIndex(1);
        EXPECT_EQ(Text(options, O::IDC_TOTAL_SAMPLES), "20 M");

        // 9 M against 8 M, and 4097 M, whose 32-bit product would wrap to 1 M.
        for (const char* value : {"9", "4097"}) {
            Type(options, O::IDC_SAMPLES, value);
            // The answer is queued before the click, because the message comes up while the click
            // is being handled.
            prompts.Answer(platform::IDOK, "Please enter a value between 1 and 8 M samples.");
            sheet.Click(ID_WIZNEXT);
            EXPECT_EQ(ActiveId(sheet), 252) << value;
        }
        // "..." runs Configure Input; a channel disabled there is counted out.
        onConfigure = [] { Config().GetTrace(1)->Disabled = 1; };
        Type(options, O::IDC_SAMPLES, "1");
        options.Click(O::IDC_CONFIGURE_INPUT);
        EXPECT_EQ(configured, 1);
        EXPECT_EQ(Text(options, O::IDC_CHANNELS), "3");
        // The unit is still M from above: 1 M samples x 10 transfers x 3 channels x 2 bytes = 60
        // M.
        EXPECT_EQ(Text(options, O::IDC_TOTAL_BYTES), "60 M");
        sheet.Click(platform::IDCANCEL);
    });
    EXPECT_TRUE(prompts.Done());
}

TEST_F(BusBenchmarkWizard, CompletedRunShowsTheRateInBoldAndOffersTheReport)
{
    OpenBoards();
    Run([&](CBbmPropSheet& sheet) {
        StartRun(sheet, "30");
        EXPECT_EQ(sheet.HeaderTitleText(), "Performing benchmark");
        EXPECT_FALSE(sheet.Item(ID_WIZNEXT)->isEnabled());
        EXPECT_TRUE(sheet.BusyPage().ElapsedTimerActive());
        // Called directly rather than waited for; less than a second into the run the clock still
        // reads zero.
        sheet.BusyPage().OnElapsedTimer();
        EXPECT_EQ(sheet.BusyPage().Control<QLabel>(1850)->text().toStdString(), "00:00:00");
        // The body is empty because the condition does the work, one step at a time until the run
        // is over.
        while (Look(sheet, 1)) {
        }
        ASSERT_TRUE(WaitUntil([&] { return ActiveId(sheet) == 254; }));
        EXPECT_EQ(sheet.Run().FailedFlag(), 0u);
        EXPECT_EQ(sheet.Run().BytesTransferred(), sheet.Run().BytesPerAcquisition);
        auto* sentence = sheet.FinishPage().Control<QTextEdit>(1915);
        const std::string plain = sentence->toPlainText().toStdString();
        EXPECT_EQ(plain.find("The average transfer rate was "), 0u) << plain;
        // Brackets mark the span to be set in bold, so none may be left in the text shown.
        EXPECT_EQ(plain.find('['), std::string::npos) << plain;
        EXPECT_NE(sentence->toHtml().toStdString().find("font-weight:700"), std::string::npos);
        ASSERT_NE(sheet.ReportButton(), nullptr);
        EXPECT_TRUE(sheet.ReportButton()->isVisible());
        auto* list = sheet.FinishPage().Control<QTreeWidget>(1747);
        // An ASSERT, because topLevelItem returns null past the end and the next lines dereference
        // it.
        ASSERT_GE(list->topLevelItemCount(), 3);
        EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "Board Count");
        EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "2");
        EXPECT_EQ(Reports().size(), 2u);
        EXPECT_EQ(sheet.ReportPath(), Reports()[0].string());
        // Report... opens the HTML report.
        sheet.OnCommand(CBbmPropSheet::kReportButtonId);
        ASSERT_EQ(prompts.OpenedUrls().size(), 1u);
        EXPECT_NE(prompts.OpenedUrls()[0].find(".htm"), std::string::npos);
        // Back goes to the options, past the busy page, and hides Report....
        sheet.Click(ID_WIZBACK);
        EXPECT_EQ(ActiveId(sheet), 252);
        EXPECT_FALSE(sheet.ReportButton()->isVisible());
        sheet.Click(platform::IDCANCEL);
    });
    // Checked once Run has returned, so that it covers what the wizard restores as it closes.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(BusBenchmarkWizard, CancelOnTheBusyPageAbortsTheRun)
{
    OpenBoards();
    Run([&](CBbmPropSheet& sheet) {
        // Far more transfers than the three steps below, so the run is still going when Cancel
        // comes.
        StartRun(sheet, "1000");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(Look(sheet, 1));
        // During a run Cancel asks for a stop and leaves the sheet open: the busy page is still
        // there just afterwards, and the finish page follows once the run has ended. The later
        // Cancel, on the finish page, closes the sheet.
        sheet.Click(platform::IDCANCEL);
        EXPECT_EQ(ActiveId(sheet), 253);
        Look(sheet, 0);
        ASSERT_TRUE(WaitUntil([&] { return ActiveId(sheet) == 254; }));
        EXPECT_EQ(sheet.FinishPage().Control<QTextEdit>(1915)->toPlainText().toStdString(),
                  "The benchmark was aborted.");
        // Shorter than one interval: no report, no Report....
        EXPECT_FALSE(sheet.ReportButton()->isVisible());
        sheet.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(BusBenchmarkWizard, FailedStartEndsOnTheFinishPage)
{
    OpenBoards();
    // Set before the wizard opens, so that the first start already fails.
    fake->failStart = true;
    Run([&](CBbmPropSheet& sheet) {
        StartRun(sheet, "10");
        ASSERT_TRUE(WaitUntil([&] { return ActiveId(sheet) == 254; }));
        EXPECT_EQ(sheet.FinishPage().Control<QTextEdit>(1915)->toPlainText().toStdString(),
                  "The benchmark failed.");
        sheet.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(Snapshot(), before);
}

// The sheet going in the middle of a run stops the engine as Cancel does before the settings
// are put back; nothing is reported.
TEST_F(BusBenchmarkWizard, SheetDestroyedDuringTheRunStopsTheEngine)
{
    OpenBoards();
    // Built here rather than through Run so that the test decides when the sheet is destroyed. The
    // sample limit that Run passes in its defaults has to be set by hand.
    auto sheet = std::make_unique<CBbmPropSheet>(*fake);
    sheet->OptionsPage().MaxSamplesPerTransfer = 8 * 1048576;
    ASSERT_TRUE(sheet->Create());
    StartRun(*sheet, "1000");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Look(*sheet, 1));
    // Without this, finding the engine stopped after the reset would prove nothing.
    ASSERT_TRUE(Engine().Running.load());
    sheet.reset();
    EXPECT_FALSE(Engine().Running.load());
    ASSERT_TRUE(WaitUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(Engine().PendingCommand.load(), 1051u);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Engine().UpdateDisplay.load(), 1);
    EXPECT_TRUE(Reports().empty());
}

// Report... whose opener fails says so and logs the shell's failure.
TEST_F(BusBenchmarkWizard, ReportThatCannotBeOpenedIsReported)
{
    struct RefusingPrompts : ScriptedPrompts
    {
        bool OpenUrl(const std::string& url) override
        {
            ScriptedPrompts::OpenUrl(url);
            // Set after the base call, which records the address and could itself change errno.
            // The log line checked below must carry this value.
            errno = ENOENT;
            return false;
        }
    } refusing;
    OpenBoards();
    CBbmPropSheet sheet(*fake);
    ASSERT_TRUE(sheet.Create());
    // Giving the path directly spares the test a benchmark run.
    sheet.SetReportPath((home.Root() / "report.htm").string());
    refusing.Answer(platform::IDOK, "Open log file failed.");
    // The command counts as handled even though the opening fails.
    EXPECT_TRUE(sheet.OnCommand(CBbmPropSheet::kReportButtonId));
    ASSERT_EQ(refusing.OpenedUrls().size(), 1u);
    EXPECT_NE(refusing.OpenedUrls()[0].find("report.htm"), std::string::npos);
    EXPECT_TRUE(log.Has(platform::Format("[1148] ShellExecute failed 0 -- %d", ENOENT)));
    EXPECT_TRUE(refusing.Done());
}

// The first case works out at 3e9 / (8 x 2^20) = 357.6 but yields 500, as does a rate of zero, so
// small results are raised to 500. The second works out at 14305.1 and is given as 14300.
TEST(BusBenchmarkOpener, DefaultTransfersFollowThePeakRate)
{
    // h = R x 30 / (B x C x 2^20).
    EXPECT_EQ(DefaultBenchmarkTransfers(1e8, 2, 4), 500);
    EXPECT_EQ(DefaultBenchmarkTransfers(5e8, 1, 1), 14300);
    EXPECT_EQ(DefaultBenchmarkTransfers(0, 2, 2), 500);
}

TEST(BusBenchmarkFinish, OnlyTheFirstBracketedSpanTurnsBold)
{
    EXPECT_EQ(CBenchmarkFinishPage::BoldBrackets("plain"), "plain");
    EXPECT_EQ(CBenchmarkFinishPage::BoldBrackets("a [b] c [d]"), "a <b>b</b> c [d]");
    // The text is escaped but the added tags are not, so characters such as < show as typed when
    // the result is displayed as HTML.
    EXPECT_EQ(CBenchmarkFinishPage::BoldBrackets("<x> [&]"), "&lt;x&gt; <b>&amp;</b>");
}

} // namespace
