// The calibration wizard driven by control id: its pages in order, a run of the worker from the
// busy page to the finish page, Cancel during a run, the board pre-checks, the operator
// prompts with the board's LED, and the busy page's log.
#include "tests/calibration/wizard/ui/CalWizardFixture.h"

#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "calibration/wizard/ui/CalBusyPage.h"
#include "calibration/wizard/ui/CalConfirmPage.h"
#include "calibration/wizard/ui/CalFinishPage.h"
#include "calibration/wizard/ui/CalModeBatchPage.h"
#include "calibration/wizard/ui/CalOptionsPage.h"
#include "calibration/wizard/ui/CalPluginListBox.h"
#include "calibration/wizard/ui/CalPluginPage.h"
#include "calibration/wizard/ui/CalWelcomePage.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "core/ui/LogView.h"
#include "tests/support/TestBoard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace korvel::test {
namespace {

using platform::ID_WIZBACK;
using platform::ID_WIZFINISH;
using platform::ID_WIZNEXT;

// Scripted prompts that run a step of the test while a message box with the text is open (as
// the user would see the LED blink meanwhile).
class PromptsWithSteps : public ScriptedPrompts
{
public:
    // Any part of the prompt's text will do, since it is searched for and not compared whole.
    std::string whileText;
    std::function<void()> whileOpen;
    // The step runs before the base class gives the scripted answer, so the caller is still
    // waiting in its prompt. That is what makes the box count as open.
    platform::PromptAnswer Ask(const platform::Prompt& prompt) override
    {
        // Calling an empty std::function throws, so a test that sets no step must skip this.
        if (whileOpen && prompt.text.find(whileText) != std::string::npos)
            whileOpen();
        return ScriptedPrompts::Ask(prompt);
    }
};

std::string Text(platform::ControlSite& site, int id)
{
    return site.ItemText(id);
}

// Returns the text colour of the character at a zero-based position in the plain text.
QColor ColorAt(const QTextEdit& edit, int position)
{
    QTextCursor cursor(edit.document());
    // A cursor's charFormat describes the character before it, so the cursor goes one further:
    // position 0 needs cursor position 1.
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
}

class CalWizardRun : public CalWizardTest
{
};

// Goes through the whole basic wizard with the default choices, and runs the real task dispatcher
// with the verification task replaced by a short stub.
TEST_F(CalWizardRun, ThePagesInOrderAndARunOfTheBuiltInCalibrator)
{
    ASSERT_TRUE(OpenSystem(1, true));
    // The step runs on the worker's thread while the test reads the count from the dialog's side,
    // hence the atomic.
    std::atomic<int> tasksRan{0};
    SetCalibrationTaskStep([&](CCalRunContext& context) {
        // Analog and switch are the built-in calibrator, each its own open device.
        EXPECT_NE(context.analogDevice, nullptr);
        EXPECT_NE(context.switchDevice, nullptr);
        EXPECT_NE(context.analogDevice, context.switchDevice);
        EXPECT_EQ(context.analogDevice->GetDisplayName(), "Simulator calibrator plugin");
        EXPECT_EQ(context.switchDevice->GetDisplayName(), "Simulator calibrator plugin");
        ++tasksRan;
        // Passing the context on to the dispatcher keeps the normal order of tasks, which the
        // status and log checks further down rely on.
        return RunCalibrationTasks(context);
    });
    // The page flow, not the verification: kind 0 shows its title and gives no points.
    SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, [](CCalRunContext& context, std::int32_t) {
        // TaskTitle supplies the prefix, which for this run is "Task 1 of 1: ".
        context.SendStatus(TaskTitle(context) + "Verify calibration");
        // The leading $S is a colour mark for the busy page. It is taken out of the shown text and
        // turns the line grey.
        context.SendLogLine("$SVerify calibration\n");
    });
    // A destructor does the clean-up so that the replaced entry is removed even when an ASSERT
    // leaves the test early. The fixture clears the task step but not this entry.
    struct RestoreEntry
    {
        ~RestoreEntry() { SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, {}); }
    } restoreEntry;
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    ScriptedPrompts prompts;
    // The script is registered before DoModal, which runs it once the sheet is open. It has to
    // close the sheet itself, or DoModal would not return.
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        EXPECT_EQ(ActiveId(s), CCalWelcomePage::IDD);
        EXPECT_FALSE(s.HeaderShown());
        EXPECT_TRUE(s.WatermarkShown());
        EXPECT_TRUE(s.Item(ID_WIZNEXT)->isEnabled());
        EXPECT_FALSE(s.Item(ID_WIZBACK)->isEnabled());
        EXPECT_EQ(s.WelcomePage().Item(CCalWelcomePage::IDC_TITLE)->font().pointSizeF(), 13.0);
        // The Report... button sits left of Back, hidden until a run has a report.
        ASSERT_NE(s.CallerButton(), nullptr);
        EXPECT_EQ(s.IdOf(s.CallerButton()), CCalPropSheet::IDC_REPORT);
        EXPECT_TRUE(s.CallerButton()->isHidden());

        s.Click(ID_WIZNEXT);
        // 294 is the mode page of the basic wizard. The batch wizard shows 295 in its place.
        EXPECT_EQ(ActiveId(s), 294);
        EXPECT_EQ(s.HeaderTitleText(), "Calibrator mode");
        s.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), 261);
        s.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), CCalPluginPage::IDD);
        CCalPluginPage& plugin = s.PluginPage();
        auto* list = plugin.Control<CCalPluginListBox>(CCalPluginPage::IDC_LIST);
        // With a simulated system the built-in calibrator is the whole catalogue, so the list has
        // one entry.
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text().toStdString(), "Simulator calibrator plugin");
        // The built-in calibrator is part of the program and therefore shows the product's own
        // version.
        EXPECT_EQ(Text(plugin, CCalPluginPage::IDC_VERSION), CGlobal::Instance().m_productVersionText);
        EXPECT_EQ(Text(plugin, CCalPluginPage::IDC_DESCRIPTION),
                  "This plugin allows automated calibration of the board simulator.");
        // More... is the Calibration Station's.
        EXPECT_FALSE(plugin.Item(CCalPluginPage::IDC_MORE)->isEnabled());
        s.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), 329);
        EXPECT_EQ(s.HeaderTitleText(), "Switch Matrix Plugin");
        s.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), 263);
        s.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(s), CCalConfirmPage::IDD);
        CCalConfirmPage& confirm = s.ConfirmPage();
        // These are the texts for untouched settings: the fixture starts from a fresh config, and
        // the test changes no option on its way here.
        const std::pair<int, const char*> texts[] = {
            {CCalConfirmPage::IDC_MODE, "Verify calibration"},
            {CCalConfirmPage::IDC_CHANNEL, "All channels"},
            {CCalConfirmPage::IDC_RANGE, "All ranges"},
            {CCalConfirmPage::IDC_IMPEDANCE, "All impedances"},
            {CCalConfirmPage::IDC_COUPLING, "All couplings"},
            {CCalConfirmPage::IDC_PLUGIN, "Simulator calibrator plugin"},
            {CCalConfirmPage::IDC_SWITCH, "Simulator calibrator plugin"},
            {CCalConfirmPage::IDC_FORMAT, "HTML"}};
        for (const auto& [id, text] : texts)
            EXPECT_EQ(Text(confirm, id), text) << id;

        // Next on the confirm page starts the worker. The finish page appears when the worker's
        // own Next arrives, so the test waits for it instead of clicking.
        s.Click(ID_WIZNEXT);
        ASSERT_TRUE(WaitForFinishPage(s));
        EXPECT_EQ(tasksRan.load(), 1);
        CCalBusyPage& busy = s.BusyPage();
        // Calling the timer handler directly refreshes the elapsed time without waiting for a
        // tick. The pattern accepts anything up to nine seconds.
        busy.OnTimer();
        EXPECT_TRUE(std::regex_match(Text(busy, CCalBusyPage::IDC_ELAPSED), std::regex("00:00:0[0-9]")));
        EXPECT_EQ(busy.Log().toPlainText().toStdString(), "Verify calibration\n");
        EXPECT_EQ(ColorAt(busy.Log(), 0), QColor(128, 128, 128));
        EXPECT_EQ(Text(busy, CCalBusyPage::IDC_STATUS), "Task 1 of 1: Verify calibration");

        CCalFinishPage& finish = s.FinishPage();
        EXPECT_FALSE(s.HeaderShown());
        EXPECT_EQ(Text(finish, CCalFinishPage::IDC_RESULT), "The calibration wizard completed with success.");
        // No point failed; the no-result flag is set.
        EXPECT_EQ(Text(finish, CCalFinishPage::IDC_HEADLINE), "Calibration Result: SUCCESS");
        EXPECT_EQ(Text(finish, CCalFinishPage::IDC_SUMMARY),
                  "Report summary: 0 passed, 0 failed, 0 skipped.");
        EXPECT_TRUE(finish.Item(CCalFinishPage::IDC_ICON)->isHidden());
        EXPECT_TRUE(finish.Banner().toPlainText().isEmpty());
        // The stub set no report path, so there is nothing for the button to open.
        EXPECT_TRUE(s.CallerButton()->isHidden());
        EXPECT_TRUE(s.Item(ID_WIZFINISH)->isEnabled());
        // Both calibrator devices have been given up by the time the finish page shows.
        EXPECT_EQ(s.State().Device(CAL_DEVICE_ANALOG), nullptr);
        EXPECT_EQ(s.State().Device(CAL_DEVICE_SWITCH), nullptr);
        // Finish without new calibration data writes nothing and asks nothing.
        s.Click(ID_WIZFINISH);
    });
    // DoModal returns the id of the button that closed the sheet, which tells Finish from Cancel.
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(log.Has("--> Begin calibration"));
    EXPECT_TRUE(log.Has("<-- End calibration"));
    // The finish page saved the choices: the built-in calibrator is the program's own path.
    EXPECT_EQ(CCalConfig::Instance().PluginPath, ProgramPath());
    // Reading the file into a separate config proves that the choices reached the disk and not
    // just the shared instance.
    CCalConfig read;
    ASSERT_TRUE(read.Read(CGlobal::Instance().m_calibrationSettingsFile));
    EXPECT_EQ(read.PluginPath, ProgramPath());
    EXPECT_EQ(read.SwitchPluginPath, ProgramPath());
}

// Back skips the busy page and the choices made after the mode page, so a new run starts with
// choosing the mode: 294 for basic, 295 for batch.
TEST_F(CalWizardRun, BackFromTheFinishPageGoesToTheModePageInUse)
{
    ASSERT_TRUE(OpenSystem(1, true));
    for (const bool batch : {false, true}) {
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), batch);
        // The batch wizard needs at least one chosen task to get past its mode page. Mask 1 sets
        // the lowest task bit.
        sheet.ModeBatchPage().m_selectedMask = 1;
        ScriptedPrompts prompts;
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            // 265 is the busy page, so the run is already under way when NextTo returns.
            NextTo(s, 265);
            ASSERT_TRUE(WaitForFinishPage(s));
            s.Click(ID_WIZBACK);
            EXPECT_EQ(ActiveId(s), batch ? 295 : 294);
            s.Click(platform::IDCANCEL);
        });
        EXPECT_EQ(sheet.DoModal(), platform::IDCANCEL);
    }
}

// Cancel, Esc and the close box during a run only ask the worker to stop; its Next ends it.
TEST_F(CalWizardRun, CancelDuringARunWaitsForTheWorker)
{
    ASSERT_TRUE(OpenSystem(1, true));
    // Each way of cancelling gets its own sheet and run, and all three must lead to the same
    // outcome.
    const std::function<void(CCalPropSheet&)> ways[] = {
        [](CCalPropSheet& s) { s.Click(platform::IDCANCEL); },
        [](CCalPropSheet& s) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers the key before it returns, so the checks after the cancel already
            // see its effect.
            QApplication::sendEvent(&s, &esc);
        },
        [](CCalPropSheet& s) { s.close(); },
    };
    for (const auto& cancel : ways) {
        std::atomic<bool> started{false};
        SetCalibrationTaskStep([&](CCalRunContext& context) {
            started = true;
            // The step holds the run until the abort request reaches it, so the cancel is sure to
            // fall in the middle of a run. If the request never came, this loop would not end.
            while (!context.AbortRequested())
                std::this_thread::yield();
            // The dispatcher is entered with the abort already requested, and the run ends as
            // aborted instead of failed.
            return RunCalibrationTasks(context);
        });
        // Without this the "Calibration aborted" line of the previous way would satisfy the check
        // for the next one.
        log.Clear();
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
        ScriptedPrompts prompts;
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            NextTo(s, 265);
            // The busy page can show before the worker reaches its step. Waiting for the flag
            // makes sure there is a task to cancel.
            ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
            for (const int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH})
                EXPECT_FALSE(s.Item(id)->isEnabled()) << id;
            cancel(s);
            // The sheet must outlive the cancel, because the worker is still running and has yet
            // to send its Next.
            EXPECT_TRUE(s.IsOpen());
            EXPECT_EQ(Text(s.BusyPage(), CCalBusyPage::IDC_STATUS), "Aborting ...");
            EXPECT_TRUE(log.Has("Calibration aborted"));
            ASSERT_TRUE(WaitForFinishPage(s));
            EXPECT_EQ(Text(s.FinishPage(), CCalFinishPage::IDC_RESULT),
                      "The calibration wizard was aborted.");
            // On the finish page no run is left to stop, so the same button now closes the sheet
            // and DoModal returns IDCANCEL.
            s.Click(platform::IDCANCEL);
        });
        EXPECT_EQ(sheet.DoModal(), platform::IDCANCEL);
        EXPECT_TRUE(prompts.Done());
    }
}

// Two questions can come before a run: first the link width, then the memory size. A No to either
// shows its error on the finish page and the tasks do not run.
TEST_F(CalWizardRun, ADeclinedBoardPreCheckGoesStraightToTheFinishPage)
{
    // The board is told to expect 1048576 samples, which sets up the mismatch for the memory
    // question.
    simulated.onCreate = [](TestBoard& board) { board.SetExpectedOnBoardSamples(1u << 20); };
    simulated.linkLanes[1] = 3; // a x3 link: no model is built for it
    ASSERT_TRUE(OpenSystem(1, true));
    CBoard* master = CGlobal::Instance().m_boardSystem->GetMasterBoard();
    ASSERT_NE(master, nullptr);
    // The expected width is read from the opened board so that the prompt's text can be built
    // without fixing a number here.
    const int expected = master->GetPcieLinkWidth();
    std::atomic<int> runs{0};
    // The comma expression counts the call and returns 0, so a run that does start ends as failed.
    // That text tells it apart from the two declined cases.
    SetCalibrationTaskStep([&](CCalRunContext&) { return ++runs, 0; });
    const struct
    {
        // A memory answer of 0 means that the question is not expected, because the No to the link
        // width has already ended the matter.
        int linkAnswer, memoryAnswer;
        const char* result; // null: the run starts
    } cases[] = {{platform::IDNO, 0, "PCIe link width error"},
                 {platform::IDYES, platform::IDNO, "Unexpected on-board memory size error."},
                 {platform::IDYES, platform::IDYES, nullptr}};
    for (const auto& c : cases) {
        runs = 0;
        log.Clear();
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
        ScriptedPrompts prompts;
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            // 264 is the confirm page. Stopping there lets the answers be queued before Next
            // triggers the questions.
            NextTo(s, 264);
            prompts.Answer(c.linkAnswer,
                           "negociated a x3 PCIe link,\nbut expected a x" + std::to_string(expected));
            if (c.memoryAnswer)
                prompts.Answer(c.memoryAnswer, "Unexpected on-board memory size.");
            s.Click(ID_WIZNEXT);
            ASSERT_TRUE(WaitForFinishPage(s));
            EXPECT_EQ(Text(s.FinishPage(), CCalFinishPage::IDC_RESULT),
                      c.result ? c.result : "The calibration wizard failed.");
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
        // All scripted answers must have been used, which shows that each expected question was
        // really asked.
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(runs.load(), c.result ? 0 : 1);
        // The link width error is logged in all three cases, even when the user answers Yes and
        // goes on.
        EXPECT_TRUE(log.HasLineStarting("[1144] PCIe link width error -- "));
    }
}

// The boards' calibration data must be in memory before a run. With too little for the number of
// boards, the wizard goes to the finish page with the reason and the task step is not called.
TEST_F(CalWizardRun, WithoutAnEepromImageForEveryBoardNoRunStarts)
{
    ASSERT_TRUE(OpenSystem(2, true));
    std::atomic<int> runs{0};
    SetCalibrationTaskStep([&](CCalRunContext&) { return ++runs, 0; });
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    // The system has two boards, so this buffer is too small for it.
    sheet.State().eeprom.resize(512); // one board's
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, 265);
        ASSERT_TRUE(WaitForFinishPage(s));
        EXPECT_EQ(
            Text(s.FinishPage(), CCalFinishPage::IDC_RESULT),
            "The calibration data of the boards could not be held in memory: the calibration cannot run.");
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_EQ(runs.load(), 0);
}

// The plugin's operator prompt blinks the LED of its board (1-based on the factory) while the
// box is open, switches it off afterwards, and its answer goes back to the plugin.
TEST_F(CalWizardRun, APromptBlinksItsBoardsLedAndReturnsTheAnswer)
{
    // The copy goes into the user's Plugins folder before a sheet is built, so that the wizard can
    // find it. Its script steers what the plugin does during the run.
    TestCalibratorCopy& analog = Calibrator("Analog.so");
    // A system that is not simulated makes the catalogue use the copied plugin instead of the
    // built-in calibrator. Two boards allow the LED of the second one to be tested.
    ASSERT_TRUE(OpenSystem(2, false));
    // A run that reaches the second board is refused: one channel of the first board.
    CCalConfig::Instance().CalibrateAllChannels = 0;
    // The plugin raises its prompt when it receives this command, and the SetDcLevel call in the
    // task step sends it.
    analog.script->promptCommand = CALIBRATOR_SET_DC_LEVEL;
    analog.script->promptText = u"Connect the cable to channel A";
    SetCalibrationTaskStep([](CCalRunContext& context) {
        // A cancelled prompt comes back from SetDcLevel as an exception. It is logged and turned
        // into the return value 0, so the run ends as failed.
        try {
            context.analogDevice->SetDcLevel(2, 0.5);
            context.pointsTotal = 1;
            return 1;
        } catch (const Tchar_exception& e) {
            LogPrintf("%s", e.Message());
            return 0;
        }
    });
    const struct
    {
        // Boards 0 and 1 exist here. The values -1 and 2 lie on either side of that range and must
        // blink nothing, while the prompt still gets its answer.
        int board;           // the plugin's board index
        // In these cases 0 means that no call fails, and 1 makes the first one fail.
        std::size_t failLed; // the factory's SetLED fails from this call on
        int answer;
        // Each pair is the factory's board number and the LED state. The plugin's board 0 is
        // number 1 there, so {1, 1} switches it on and {1, 0} off.
        std::vector<std::pair<std::uint32_t, int>> leds;
        const char* result;
    } cases[] = {
        {0, 0, platform::IDOK, {{1, 1}, {1, 0}, {1, 0}}, "The calibration wizard completed with success."},
        {1,
         0,
         platform::IDCANCEL,
         {{2, 1}, {2, 0}, {2, 0}},
         "The calibration wizard failed.\nThe calibrator plugin was aborted by the user."},
        {-1, 0, platform::IDOK, {}, "The calibration wizard completed with success."},
        {2, 0, platform::IDOK, {}, "The calibration wizard completed with success."},
        {0, 1, platform::IDOK, {{1, 1}}, "The calibration wizard completed with success."},
    };
    for (const auto& c : cases) {
        analog.script->promptBoard = c.board;
        // The factory is shared by all the cases, so its record of LED calls has to start empty
        // each time.
        hardware.leds.clear();
        hardware.failLedFromCall = c.failLed;
        log.Clear();
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
        CCalPropSheet* open = &sheet;
        PromptsWithSteps prompts;
        prompts.whileText = "Connect the cable to channel A";
        prompts.whileOpen = [&] {
            EXPECT_EQ(open->LedTimer()->isActive(), c.board == 0 || c.board == 1) << c.board;
            // Without a board to blink, the timer is not started and there are no ticks to play.
            if (!open->LedTimer()->isActive())
                return;
            EXPECT_EQ(open->LedTimer()->interval(), 500);
            // Two ticks are played by hand: the first switches the LED on, the second off. Closing
            // the box switches it off once more, which gives the three pairs expected for boards 0
            // and 1.
            open->OnTimer();
            // When SetLED fails on the first tick the timer stops, so there is no second tick and
            // no switching off. That leaves the single pair {1, 1} of the last case.
            if (open->LedTimer()->isActive())
                open->OnTimer();
        };
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            NextTo(s, 264);
            // The answer is queued while the wizard waits on the confirm page, because the prompt
            // comes from the run that the next click starts.
            prompts.Answer(c.answer, "Connect the cable to channel A");
            s.Click(ID_WIZNEXT);
            ASSERT_TRUE(WaitForFinishPage(s));
            EXPECT_EQ(Text(s.FinishPage(), CCalFinishPage::IDC_RESULT), c.result) << c.board;
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(hardware.leds, c.leds) << c.board;
        // Whatever the answer, the blinking must have ended with the box.
        EXPECT_FALSE(sheet.LedTimer()->isActive());
        EXPECT_EQ(log.Has("[776] Calibrator operation aborted by user"), c.answer == platform::IDCANCEL);
    }
}

TEST_F(CalWizardRun, ATasksReportShowsTheReportButtonWhichOpensIt)
{
    ASSERT_TRUE(OpenSystem(1, true));
    const std::string report = (home.Root() / "report.html").string();
    // The file is really created, so that the report path leads to an existing report.
    std::ofstream(report) << "<html></html>";
    SetCalibrationTaskStep([&](CCalRunContext& context) {
        // One point and no failures make the summary read 1 passed.
        context.pointsTotal = 1;
        context.reportPath = report;
        return 1;
    });
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, 265);
        ASSERT_TRUE(WaitForFinishPage(s));
        // The line about the Report button is there because this run has a report. The run without
        // one showed the summary alone.
        EXPECT_EQ(Text(s.FinishPage(), CCalFinishPage::IDC_SUMMARY),
                  "Report summary: 1 passed, 0 failed, 0 skipped.\nPress the Report button for details.");
        ASSERT_FALSE(s.CallerButton()->isHidden());
        s.CallerButton()->click();
        // Going back leaves the finished run behind, so its report button is hidden again.
        s.Click(ID_WIZBACK);
        EXPECT_TRUE(s.CallerButton()->isHidden());
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
    // The prompts record the address instead of opening it, and one click must give exactly one
    // entry.
    ASSERT_EQ(prompts.OpenedUrls().size(), 1u);
    EXPECT_NE(prompts.OpenedUrls()[0].find("report.html"), std::string::npos);
}

TEST_F(CalWizardRun, TheBannerOfALastCalibrationStartIsPassOrFail)
{
    ASSERT_TRUE(OpenSystem(1, true));
    for (const bool failed : {true, false}) {
        // The flag is set again for each pass because showing the banner clears it.
        CConfig::Instance().LastCalibrationFlag = 1;
        SetCalibrationTaskStep([failed](CCalRunContext& context) {
            // The first pass has one failed point out of two and returns 0, which gives a dark red
            // FAIL. The second has no failures and returns 1, which gives a dark green PASS.
            context.pointsTotal = 2;
            context.pointsFailed = failed ? 1 : 0;
            return failed ? 0 : 1;
        });
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
        ScriptedPrompts prompts;
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            NextTo(s, 265);
            ASSERT_TRUE(WaitForFinishPage(s));
            const QTextEdit& banner = s.FinishPage().Banner();
            EXPECT_EQ(banner.toPlainText().toStdString(), failed ? "FAIL" : "PASS");
            EXPECT_EQ(ColorAt(banner, 0), failed ? QColor(139, 0, 0) : QColor(0, 100, 0));
            QTextCursor cursor(banner.document());
            // Position 1 lies just after the first letter, so the cursor reports that letter's
            // weight.
            cursor.setPosition(1);
            EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
        // Shown once: the flag is the start's.
        EXPECT_EQ(CConfig::Instance().LastCalibrationFlag, 0);
    }
}

// A range or impedance the driver library cannot name shows as "?"; kinds 3 and 4 fix what
// they measure at.
TEST_F(CalWizardRun, TheConfirmPageShowsWhatItCannotNameAsAQuestionMark)
{
    ASSERT_TRUE(OpenSystem(1, true));
    // The sheet opens directly on the confirm page, so the options set below are shown as they
    // are, without a visit to the pages where a user would choose them.
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, CCalPropSheet::PageConfirm, QPixmap(), QPixmap(),
                        true);
    CCalOptionsPage& options = sheet.OptionsPage();
    // With the four "all" flags off, the page has to name the single choices.
    options.m_allRanges = options.m_allImpedances = options.m_allCouplings = options.m_allChannels = 0;
    options.m_selectedRange = 0; // none chosen yet
    options.m_impedance = 99;
    options.m_selectedCoupling = 2;
    // Channels count from 0 here and from 1 on the page, so 3 shows as "Ch 4".
    options.m_selectedChannel = 3;
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        CCalConfirmPage& confirm = s.ConfirmPage();
        EXPECT_EQ(Text(confirm, CCalConfirmPage::IDC_RANGE), "?");
        EXPECT_EQ(Text(confirm, CCalConfirmPage::IDC_IMPEDANCE), "?");
        EXPECT_EQ(Text(confirm, CCalConfirmPage::IDC_COUPLING), "DC");
        EXPECT_EQ(Text(confirm, CCalConfirmPage::IDC_CHANNEL), "Ch 4");
        options.m_selectedRange = 12;
        options.m_impedance = 1;
        // Two task bits are set, which the mode line reports as "Multiple (2 tasks)".
        s.ModeBatchPage().m_selectedMask = CalTaskBit(CAL_TASK_CAPACITANCE) | CalTaskBit(CAL_TASK_IMPEDANCE);
        s.ModeBatchPage().m_currentKind = CAL_TASK_CAPACITANCE;
        // The sheet keeps a mask of its own, so a change made directly on the batch page has to be
        // passed on before the confirm page is built again.
        s.UpdateTaskMask();
        // Leaving the page and coming back makes it rebuild its texts. Without that, the old
        // question marks would still be shown.
        s.Click(ID_WIZBACK);
        s.Click(ID_WIZNEXT);
        EXPECT_EQ(Text(confirm, CCalConfirmPage::IDC_MODE), "Multiple (2 tasks)");
        EXPECT_NE(Text(confirm, CCalConfirmPage::IDC_RANGE), "?");
        EXPECT_EQ(Text(confirm, CCalConfirmPage::IDC_IMPEDANCE), "1 MΩ");
        s.Click(platform::IDCANCEL);
    });
    sheet.DoModal();
}

// The busy page's log: colour marks, and announcements with "..." left open for their result.
TEST_F(CalWizardRun, TheLogColoursItsMarksAndKeepsAnnouncementsOpen)
{
    ASSERT_TRUE(OpenSystem(1, true));
    // Text without a known mark takes the log view's normal text colour, read here from the
    // palette because it depends on the platform's theme.
    const QColor automatic = CLogView().palette().color(QPalette::Text);
    const struct
    {
        // Each string is passed to the page as a separate call, so a case can show how one line
        // affects the next.
        std::vector<std::string> lines;
        std::string shown;
        // Positions count in the shown text, after the marks are removed. In "fail\npass\nskip\n"
        // the second word starts at 5 and the third at 10; after "Range 1 ..." with its 11
        // characters and a space, PASS starts at 12.
        std::vector<std::pair<int, QColor>> colours; // (position, colour)
    } cases[] = {
        {{"$"}, "$", {{0, automatic}}},
        {{"$F"}, "$F", {{0, automatic}}},
        {{"$Xmore"}, "more", {{0, automatic}}},
        {{"$Ffail\n", "$Ppass\n", "$Sskip\n"},
         "fail\npass\nskip\n",
         {{0, QColor(139, 0, 0)}, {5, QColor(0, 100, 0)}, {10, QColor(128, 128, 128)}}},
        {{"Range 1 ...", "Range 2 ..."}, "Range 1 ...\nRange 2 ...", {}},
        {{"Range 1 ...", "$P PASS\n"}, "Range 1 ... PASS\n", {{12, QColor(0, 100, 0)}}},
        {{"...first", "...second"}, "...first...second", {}},
    };
    for (const auto& c : cases) {
        // A fresh page for each: the open-line flag starts clear.
        CCalPropSheet fresh(sid::CalWizardCaption, nullptr, 0, QPixmap(), QPixmap(), false);
        CCalBusyPage& page = fresh.BusyPage();
        for (const std::string& line : c.lines)
            page.AppendLogLine(line);
        // A mark with nothing after it stays as text, and an unknown one such as $X is dropped
        // without a colour. A second announcement gets a line break before it, while a result such
        // as " PASS" joins the open line.
        EXPECT_EQ(page.Log().toPlainText().toStdString(), c.shown);
        for (const auto& [position, colour] : c.colours)
            EXPECT_EQ(ColorAt(page.Log(), position), colour) << c.shown << " at " << position;
    }
}

// F1 on any page (the key goes to the page and on to the sheet) opens that page's help topic,
// the busy page's while the run goes on; the batch mode page has its own.
TEST_F(CalWizardRun, F1OpensTheActivePagesHelpTopic)
{
    ASSERT_TRUE(OpenSystem(1, true));
    CGlobal& global = CGlobal::Instance();
    // The fixture does not restore the help path, so the test keeps the old value and puts it back
    // at the end.
    const std::filesystem::path savedHelp = global.m_helpFile;
    global.m_helpFile = home.Root() / "help/";
    std::filesystem::create_directories(home.Root() / "help");
    // A topic file is named after 0x20000 plus the topic's number: 259 gives 131331.html. Page 294
    // is not among them because the basic mode page uses topic 260.
    for (int id : {259, 260, 261, 262, 329, 263, 264, 265, 266, 295})
        std::ofstream(home.Root() / "help" / (std::to_string(0x20000 + id) + ".html")) << "<html></html>";
    std::atomic<bool> release{false};
    // The worker's task holds the run on the busy page until the test lets it go.
    SetCalibrationTaskStep([&](CCalRunContext&) {
        // The wait has an upper bound of 60000 sleeps of at least a millisecond, so the worker
        // still ends if the test stops before releasing it.
        for (int i = 0; i < 60000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch);
        // The previous pass left the flag set, and the run would then leave the busy page before
        // F1 could be pressed on it.
        release = false;
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), batch);
        sheet.ModeBatchPage().m_selectedMask = 1;
        ScriptedPrompts prompts;
        std::vector<std::string> topics;
        const auto pressF1 = [&](CCalPropSheet& s) {
            QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            // The key is handled before sendEvent returns, so the last opened address belongs to
            // this press. An empty entry records that nothing has been opened yet.
            QApplication::sendEvent(s.GetActivePage(), &f1);
            topics.push_back(prompts.OpenedUrls().empty() ? std::string() : prompts.OpenedUrls().back());
        };
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            // Presses F1 on each page before the busy page, then moves on. The last Next of the
            // loop, on the confirm page, starts the run.
            for (int page = 0; page < CCalPropSheet::PageBusy; ++page) {
                ASSERT_EQ(s.GetActiveIndex(), page);
                pressF1(s);
                s.Click(ID_WIZNEXT);
            }
            ASSERT_EQ(s.GetActiveIndex(), CCalPropSheet::PageBusy);
            pressF1(s);
            // The run is let go only after F1 has been tried on the busy page. The finish page
            // cannot appear before that.
            release = true;
            ASSERT_TRUE(WaitForFinishPage(s));
            pressF1(s);
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
        EXPECT_TRUE(prompts.Done());
        // The basic mode page is template 294 but opens topic 260, while the batch page opens the
        // topic of its own number, 295.
        const int mode = batch ? 295 : 260;
        const int expected[] = {259, mode, 261, 262, 329, 263, 264, 265, 266};
        ASSERT_EQ(topics.size(), std::size(expected));
        for (std::size_t i = 0; i < topics.size(); ++i)
            EXPECT_NE(topics[i].find(std::to_string(0x20000 + expected[i]) + ".html"), std::string::npos)
                << i << ": " << topics[i];
        // One address for each press shows that the key, passed from the page to the sheet, does
        // not open its topic twice.
        EXPECT_EQ(prompts.OpenedUrls().size(), std::size(expected));
    }
    global.m_helpFile = savedHelp;
}

} // namespace
} // namespace korvel::test
