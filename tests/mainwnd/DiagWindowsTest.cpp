/*
 * Drives the log window, Advanced Options, the debug flags and the Find tool from the main
 * window's commands and checks what they show, store and cause. Modal dialogs are scripted before
 * the command that raises them, because their handlers run inside that command. Openings of the
 * board system are counted from the captured log, so the log is cleared before a change whose
 * effect is counted. Work that ends on another thread or in the message queue is awaited before
 * its result is judged.
 */
#include "acquisition/StateMachine.h"
#include "board/CaptureBuffer.h"
#include "board/DriverApi.h"
#include "core/LogFile.h"
#include "core/LogMirror.h"
#include "core/WindowMessages.h"
#include "core/ui/LogView.h"
#include "mainwnd/FrontPanel.h"
#include "platform/Format.h"
#include "mainwnd/ToolWindowPosition.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "platform/RegistryStore.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TestBoardFactory.h"
#include "tests/support/WaitUntil.h"
#include "tools/diag/FactoryModePassword.h"
#include "tools/diag/ui/DebugDlg.h"
#include "tools/diag/ui/DebugFlagsDlg.h"
#include "tools/diag/ui/DebugOptionsDlg.h"
#include "tools/diag/ui/FindDlg.h"
#include "tools/diag/ui/LogDlg.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTextDocument>
#include <cstring>
#include <sstream>
#include <thread>

using namespace korvel::test;

namespace {

class DiagWindowsTest : public ToolWindowTest
{
protected:
    void OpenShown()
    {
        OpenWindow();
        dlg->show();
    }
    // Serves for a first and a repeated command: it returns the window now held, new or already
    // open.
    CLogDlg* OpenLog()
    {
        EXPECT_TRUE(dlg->OnCommand(cmd::ToolsLogWindow));
        return dlg->LogTool();
    }
};

// The log file's lines without their line ends.
std::vector<std::string> FileLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    // Splitting at the newline and dropping one carriage return makes both kinds of line end read
    // alike: "a\r\nb\n" gives "a" and "b". Blank lines are kept, so the count matches the file,
    // and a final line end adds no empty entry.
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST_F(DiagWindowsTest, TheLogWindowShowsEveryThreadsLinesInFileOrder)
{
    OpenShown();
    EXPECT_EQ(global.m_logWindowOpen.load(), 0);
    CLogDlg* logTool = OpenLog();
    ASSERT_NE(logTool, nullptr);
    EXPECT_TRUE(logTool->isVisible());
    EXPECT_EQ(logTool->windowTitle().toStdString(), "KorvelDSO Log");
    EXPECT_EQ(global.m_logWindowOpen.load(), 1);
    // The fixture's capture took the log's hook; the window's mirror goes back in.
    InstallLogMirror();
    // Lines already queued for the window are delivered first, so that the clearing removes them
    // too. Arriving later, they would stand before the workers' lines and spoil the comparison.
    DrainPostedMessages();
    logTool->Click(CLogDlg::IDC_CLEAR);
    // The file keeps its earlier lines when the window is cleared, so they are counted here and
    // cut off before the two are compared.
    const std::size_t skip = FileLines(CLogFile::Instance().Path()).size();

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // When i is a multiple of 5 the line takes the bracketed form, 10 of the 50 lines per
            // thread, so both forms are written by competing threads. Their interleaving is not
            // fixed, which is why the file itself serves as the expected order.
            for (int i = 0; i < 50; ++i)
                LogPrintf(i % 5 ? "worker %d line %d" : "[%d] worker %d line", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    // Logged after the joins, so it follows all the workers' lines. Once the window ends with it,
    // the window's text can be compared.
    LogPrintf("last");
    ASSERT_TRUE(WaitUntil([&] { return logTool->View()->toPlainText().endsWith("last\n"); }));

    std::vector<std::string> lines = FileLines(CLogFile::Instance().Path());
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip));
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    EXPECT_EQ(logTool->View()->toPlainText().toStdString(), expected);
    // 4 threads * 50 lines + the last one = 201. The comparison above would miss a line lost from
    // both the file and the window; this count does not.
    EXPECT_EQ(lines.size(), 201u);

    // A second Ctrl+F3 focuses the same window.
    EXPECT_EQ(OpenLog(), logTool);

    // Closed, the mirror is off and a copy still on its way is dropped.
    LogPrintf("in flight");
    logTool->Click(platform::IDCANCEL);
    DrainPostedMessages();
    EXPECT_EQ(dlg->LogTool(), nullptr);
    EXPECT_EQ(global.m_logWindowOpen.load(), 0);
    // The hook belongs to the one log instance and not to this window, so it is taken out before
    // another test logs.
    CLogFile::SetMirrorHook(nullptr);
}

TEST_F(DiagWindowsTest, TheLogWindowKeepsItsPlaceAndSizeForTheNextOpening)
{
    OpenShown();
    CLogDlg* logTool = OpenLog();
    ASSERT_NE(logTool, nullptr);
    const QSize grown = logTool->InitialSize() + QSize(120, 60);
    logTool->resize(grown);
    logTool->move(40, 30);
    WaitUntil([&] { return logTool->size() == grown; });
    // The outer frame is measured, since that is what the configuration stores. The widget's own
    // size leaves out any title bar and borders and could differ from the stored numbers.
    const QSize frame = logTool->frameGeometry().size();
    const QPoint corner = logTool->frameGeometry().topLeft();
    logTool->Click(platform::IDOK);
    DrainPostedMessages();
    EXPECT_EQ(config().LogWindowSize[0], frame.width());
    EXPECT_EQ(config().LogWindowSize[1], frame.height());
    const CWindowPos* position = WindowPosNamed("LogDlg");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(QPoint(position->x, position->y), corner);

    CLogDlg* again = OpenLog();
    ASSERT_NE(again, nullptr);
    // The size and place carry over to the new window, but the text does not.
    EXPECT_TRUE(again->View()->toPlainText().isEmpty());
    EXPECT_EQ(again->frameGeometry().size(), frame);
    EXPECT_EQ(again->frameGeometry().topLeft(), QPoint(position->x, position->y));
    again->Click(platform::IDCANCEL);
    DrainPostedMessages();
}

TEST_F(DiagWindowsTest, AFailedLogWindowLeavesTheMirrorOff)
{
    OpenShown();
    dlg->SetToolMaker([](int, const std::function<QWidget*()>&) -> QWidget* { return nullptr; });
    log.Clear();
    dlg->OnCommand(cmd::ToolsLogWindow);
    EXPECT_TRUE(log.Has("[1114] New CLogDlg failed"));
    EXPECT_EQ(dlg->LogTool(), nullptr);
    EXPECT_EQ(global.m_logWindowOpen.load(), 0);
}

// --- Advanced Options and debug flags ---

namespace {

class AdvancedOptionsTest : public DiagWindowsTest
{
protected:
    // Lines the board system's openings log since the log was cleared.
    int Reopens() const
    {
        // rfind with position 0 matches at the start of the line alone, so "Old System 1" would
        // not count. The number means something only if the log was cleared and m_reportedSystem
        // reset before the change.
        int opened = 0;
        for (const std::string& line : log.Lines())
            opened += line.rfind("System ", 0) == 0 ? 1 : 0;
        return opened;
    }
    // Advanced Options worked by drive, ended with OK.
    void Advanced(const std::function<void(platform::Dialog&)>& drive)
    {
        // The handler is registered first and runs while OnCommand is still active. OK must have
        // closed the dialog by the time Click returns; a dialog still open would mean that an
        // entry was refused.
        ScriptedPrompts prompts;
        prompts.Dialog(CDebugDlg::IDD, [&](platform::Dialog& d) {
            drive(d);
            d.Click(platform::IDOK);
            EXPECT_FALSE(d.IsOpen());
        });
        log.Clear();
        // Every opening names its system from here on.
        global.m_reportedSystem = 0;
        EXPECT_TRUE(dlg->OnCommand(cmd::AdvancedOptions));
        EXPECT_TRUE(prompts.Done());
        // Lets queued work from the dialog finish, so that a caller can count openings at once.
        // With a run in progress this may not be enough, and the caller then waits for the count
        // itself.
        Settle();
    }
    static void Type(platform::Dialog& d, int id, const std::string& text)
    {
        d.Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    static void Toggle(platform::Dialog& d, int id) { d.Click(id); }
};

} // namespace

TEST_F(AdvancedOptionsTest, EachChangeDoesWhatItAsks)
{
    OpenShown();
    const std::filesystem::path work = home.Temp() / "work";
    std::filesystem::create_directories(work);
    using D = CDebugDlg;
    // A copy and not a reference: the toggle cases compare with the values from before the first
    // change.
    const CConfig initial = config();
    // The cases share one window and configuration, so each starts from what the earlier ones
    // left. "board count" leaves one board and "three at once" brings back two; it also toggles
    // the ADC choice a second time, which is why that value must equal the initial one again. A
    // new case has to ask for something other than the current value, or there is no change to
    // see.
    const struct Case
    {
        const char* name;
        std::function<void(platform::Dialog&)> drive;
        // Openings the change should cause: 0 where the value is just stored, 1 where the board
        // system has to be reopened, and still 1 when three such values change together.
        int reopens;
        // Called after the dialog has closed, so it sees what was really stored. The fields given
        // in K are multiplied by 1024: 32 becomes 32768 and 1024 becomes 1048576.
        std::function<bool()> stored;
    } cases[] = {
        {"nothing", [](platform::Dialog&) {}, 0, [] { return true; }},
        {"Pixfold emulator", [](platform::Dialog& d) { Toggle(d, D::IDC_PIXFOLD_EMULATOR); }, 0,
         [&] { return config().EnablePixfoldEmulator != initial.EnablePixfoldEmulator; }},
        {"trigger timeout", [](platform::Dialog& d) { Type(d, D::IDC_TRIGGER_TIMEOUT, "700"); }, 0,
         [] { return config().SimTriggerTimeout_ms == 700; }},
        {"Pixfold transfer", [](platform::Dialog& d) { Type(d, D::IDC_PIXFOLD_K, "32"); }, 0,
         [] { return config().MinSamplesForPixfoldTransfer == 32768; }},
        {"abort capture", [](platform::Dialog& d) { Toggle(d, D::IDC_ABORT_CAPTURE); }, 0,
         [&] { return config().UseKorvelAbortCapture != initial.UseKorvelAbortCapture; }},
        {"board count", [](platform::Dialog& d) { Type(d, D::IDC_BOARD_COUNT, "1"); }, 1,
         [this] { return config().SimBoardCount == 1 && System().GetBoardCount() == 1; }},
        {"max samples", [](platform::Dialog& d) { Type(d, D::IDC_MAX_KSAMPLES, "4096"); }, 1,
         [] { return config().SimBoardMaxKSamples == 4096; }},
        {"automatic memory", [](platform::Dialog& d) { Toggle(d, D::IDC_AUTO_MEMORY); }, 1,
         [&] { return config().AutoConfigureMemory != initial.AutoConfigureMemory; }},
        {"transfer size", [](platform::Dialog& d) { Type(d, D::IDC_TRANSFER_KB, "1024"); }, 1,
         [] { return config().MaxBytesPerTransfer == 1048576; }},
        {"old ADC conversion", [](platform::Dialog& d) { Toggle(d, D::IDC_OLD_ADC); }, 1,
         [&] { return config().UseOldAdcCalibration != initial.UseOldAdcCalibration; }},
        {"buffer count", [](platform::Dialog& d) { Type(d, D::IDC_BUFFER_COUNT, "16"); }, 1,
         [] { return config().StreamBufferCount == 16; }},
        {"write cache", [](platform::Dialog& d) { Toggle(d, D::IDC_NO_WRITE_CACHE); }, 1,
         [&] { return config().DisableFileCache != initial.DisableFileCache; }},
        {"work folder", [&work](platform::Dialog& d) { Type(d, D::IDC_TEMP_FOLDER, work.string()); }, 1,
         [&work] { return config().TempFolder == work.string(); }},
        {"three at once",
         [](platform::Dialog& d) {
             Type(d, D::IDC_BOARD_COUNT, "2");
             Toggle(d, D::IDC_OLD_ADC);
             Type(d, D::IDC_BUFFER_COUNT, "8");
         },
         1, [&] { return System().GetBoardCount() == 2 && config().UseOldAdcCalibration == initial.UseOldAdcCalibration; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Advanced(c.drive);
        EXPECT_EQ(Reopens(), c.reopens);
        EXPECT_TRUE(c.stored());
    }
}

TEST_F(AdvancedOptionsTest, AChangeDuringARunReopensOnceAndResumes)
{
    OpenShown();
    // The run has to last through the dialog; a limited one could end by itself and leave nothing
    // to resume.
    config().AcquireUntilStopButton = true;
    dlg->OnRun();
    CStateMachine& engine = *System().GetEngine();
    ASSERT_TRUE(WaitUntil([&] { return engine.AcquisitionsFinished.load() > 0; }));
    Advanced([](platform::Dialog& d) {
        Type(d, CDebugDlg::IDC_BUFFER_COUNT, "12");
        Type(d, CDebugDlg::IDC_TRANSFER_KB, "2048");
    });
    // The engine is asked for anew on each look, so the wait does not rest on the reference taken
    // before the reopen.
    ASSERT_TRUE(WaitUntil([&] { return Reopens() == 1 && System().GetEngine()->Running.load() != 0; }));
    ASSERT_TRUE(WaitUntil([&] { return System().GetEngine()->AcquisitionsFinished.load() > 0; }));
    // Counted again after the resumed run has finished an acquisition, so that a late second
    // opening for the second changed field would show.
    EXPECT_EQ(Reopens(), 1);
    EXPECT_EQ(config().StreamBufferCount, 12);
    dlg->OnStop();
}

TEST_F(AdvancedOptionsTest, AStoredModeOutsideItsRangeIsAnError)
{
    OpenShown();
    config().KorvelDSOMode = 3;
    // No dialog is scripted, just the message: the bad value has to be reported in place of
    // opening Advanced Options.
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "KorvelDSO Mode has unrecognized value.\n");
    EXPECT_TRUE(dlg->OnCommand(cmd::AdvancedOptions));
    EXPECT_TRUE(prompts.Done());
}

TEST_F(AdvancedOptionsTest, TheModeIsStoredAndItsPasswordNeverWritten)
{
    OpenShown();
    // The expected password is put in place first, so the test does not depend on what the
    // registry already holds.
    platform::RegistryStore().SetString(kFactoryModeKey, kFactoryModeValue, "8642");
    ScriptedPrompts prompts;
    prompts.Dialog(CDebugDlg::IDD, [&](platform::Dialog& d) {
        d.Click(CDebugDlg::IDC_MODE_RND);
        // Scripted after the mode is clicked and before OK, because it is OK that asks for the
        // password. The outer handler is still running at that moment, so the two dialogs are
        // nested.
        prompts.Dialog(CDebugOptionsDlg::IDD, [](platform::Dialog& p) {
            p.Control<QLineEdit>(CDebugOptionsDlg::IDC_PASSWORD)->setText("8642");
            p.Click(platform::IDOK);
        });
        d.Click(platform::IDOK);
    });
    log.Clear();
    EXPECT_TRUE(dlg->OnCommand(cmd::AdvancedOptions));
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().KorvelDSOMode, 1);
    const std::filesystem::path saved = home.Temp() / "saved.ini";
    ASSERT_TRUE(config().Save(saved));
    EXPECT_EQ(ReadFileBytes(saved).find("8642"), std::string::npos);
    // Finding the mode shows that the settings were written at all; an empty file would pass the
    // password check too.
    EXPECT_NE(ReadFileBytes(saved).find("KorvelDSOMode"), std::string::npos);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("8642"), std::string::npos) << line;
}

TEST_F(AdvancedOptionsTest, DebugFlagBitsReachTheirReaders)
{
    OpenShown();
    // Runs the flags dialog once with the given word. The log is cleared on each call, so
    // Reopens() afterwards counts the openings of that call alone.
    const auto flags = [&](const std::string& word) {
        ScriptedPrompts prompts;
        prompts.Dialog(CDebugFlagsDlg::IDD, [&](platform::Dialog& d) {
            d.Control<QLineEdit>(CDebugFlagsDlg::IDC_WORD)->setText(QString::fromStdString(word));
            d.Click(platform::IDOK);
        });
        log.Clear();
        global.m_reportedSystem = 0;
        EXPECT_TRUE(dlg->OnCommand(cmd::ToolsDebugFlags));
        EXPECT_TRUE(prompts.Done());
        Settle();
    };
    // The action can exist without being offered, so its owners are searched for a menu. A missing
    // action, or one held by other kinds of object alone, counts as not listed.
    const auto verificationListed = [&] {
        QAction* item = dlg->Commands().Action(cmd::ToolsDataVerification);
        if (!item)
            return false;
        for (QObject* owner : item->associatedObjects())
            if (qobject_cast<QMenu*>(owner))
                return true;
        return false;
    };
    ASSERT_FALSE(verificationListed());
    flags("2");
    EXPECT_EQ(config().DebugFlags, 2u);
    EXPECT_EQ(theDriverApi.GetTrace(), 1);
    EXPECT_EQ(Reopens(), 0);
    flags("82");
    EXPECT_TRUE(verificationListed());
    flags("1002");
    EXPECT_FALSE(verificationListed());
    EXPECT_EQ(Reopens(), 1);
    flags("0");
    EXPECT_EQ(theDriverApi.GetTrace(), 0);
    // This opening belongs to the word "0" itself, as the log was cleared again: taking the flag
    // away reopens the system just as setting it did.
    EXPECT_EQ(Reopens(), 1);
    // With the flags off the display limit must be 64 * 1024 * 1024 = 67108864 samples.
    EXPECT_EQ(config().MaxSamplesPerBufferForDisplay, 67108864u);
}

// --- Find ---

namespace {

class FindToolTest : public DiagWindowsTest
{
protected:
    CStateMachine& Engine() { return *System().GetEngine(); }
    // One finished acquisition of two records on both boards.
    void Capture()
    {
        // One acquisition that ends by itself, small enough to fill sample by sample. The settings
        // take effect through ReapplySettings, so they have to be written before it.
        config().AcquireUntilStopButton = false;
        config().AcquisitionCount = 1;
        config().RecordsPerCapture = 2;
        config().SamplesPerRecord = 1024;
        dlg->ReapplySettings();
        ASSERT_TRUE(dlg->PostCommand(cmd::Run));
        // The start is awaited first. Run is merely posted, so Running is still 0 at this point
        // and the next wait could otherwise be met by old state.
        ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
        // A stopped engine is not enough: the display data must be there, and the enabled Run
        // button shows that the window has dealt with the end of the run.
        ASSERT_TRUE(WaitUntil([&] {
            return Engine().Running.load() == 0 && Engine().HaveDisplayData.load() != 0 &&
                   dlg->Item(CFrontPanel::IDC_RUN)->isEnabled();
        }));
        DrainPostedMessages();
        // One buffer per board. A failed ASSERT here leaves just this helper, not the test that
        // called it.
        ASSERT_EQ(Engine().DisplayBuffers.size(), 2u);
    }
    // The code of a sample of the display buffers, as stored.
    void SetCode(int board, int channel, int record, std::uint32_t sample, std::uint32_t code)
    {
        // Indexes count from zero. The code is shifted to its place in the stored sample, so with
        // a CodeShift of 4 code 1 is written as 0x10. Copying BytesPerSample bytes from the start
        // of the word takes its low bytes on a little-endian machine and leaves the neighbouring
        // sample alone.
        CCaptureBuffer* b = Engine().DisplayBuffers[static_cast<std::size_t>(board)];
        ASSERT_EQ(b->FileBacked, 0u);
        const std::uint32_t word = code << b->CodeShift;
        std::memcpy(b->GetSamplePointer(record, channel, sample), &word, b->BytesPerSample);
    }
    CFindDlg* OpenFind()
    {
        EXPECT_TRUE(dlg->OnCommand(cmd::EditFind));
        CFindDlg* tool = dlg->FindTool();
        EXPECT_NE(tool, nullptr);
        return tool;
    }
    static void Mode(CFindDlg& f, int mode) { f.Control<QComboBox>(CFindDlg::IDC_MODE)->setCurrentIndex(mode); }
    static void Units(CFindDlg& f, int id, int unit) { f.Control<QComboBox>(id)->setCurrentIndex(unit); }
    static void Type(CFindDlg& f, int id, const std::string& text)
    {
        f.Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    // Presses the button expecting a message that contains text.
    void Refused(CFindDlg& f, int button, const std::string& text, int focus = 0)
    {
        // The answer must be in place before the click, which raises the message. A focus of 0
        // skips the check of which field was left active.
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, text);
        f.Click(button);
        EXPECT_TRUE(prompts.Done()) << text;
        if (focus)
            EXPECT_EQ(f.focusWidget(), f.Item(focus)) << text;
    }
};

} // namespace

TEST_F(FindToolTest, NoCaptureOrARunningAcquisitionIsRefused)
{
    OpenShown();
    CFindDlg* f = OpenFind();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle().toStdString(), "Find");
    // The mode list in its order; X for modes 0 and 6-11, Y for 1-11.
    EXPECT_EQ(f->Control<QComboBox>(CFindDlg::IDC_MODE)->count(), 12);
    EXPECT_EQ(f->Control<QComboBox>(CFindDlg::IDC_MODE)->itemText(9).toStdString(),
              "Negative pulse width = X threshold  = Y");
    EXPECT_EQ(f->Control<QComboBox>(CFindDlg::IDC_UNITS_X)->itemText(2).toStdString(), "\xC2\xB5s");
    Mode(*f, 0);
    EXPECT_TRUE(f->Item(CFindDlg::IDC_VALUE_X)->isEnabled());
    EXPECT_FALSE(f->Item(CFindDlg::IDC_VALUE_Y)->isEnabled());
    Mode(*f, 4);
    EXPECT_FALSE(f->Item(CFindDlg::IDC_VALUE_X)->isEnabled());
    EXPECT_TRUE(f->Item(CFindDlg::IDC_UNITS_Y)->isEnabled());
    EXPECT_FALSE(f->Item(CFindDlg::IDC_CHANNEL_FROM)->isEnabled());
    // The range fields follow their radio button: they are enabled with it, and the test then goes
    // back to all channels.
    f->Click(CFindDlg::IDC_CHANNELS);
    EXPECT_TRUE(f->Item(CFindDlg::IDC_CHANNEL_FROM)->isEnabled());
    EXPECT_TRUE(f->Item(CFindDlg::IDC_CHANNEL_TO_SPIN)->isEnabled());
    f->Click(CFindDlg::IDC_ALL_CHANNELS);

    Mode(*f, 0);
    // A valid X leaves the missing capture as the one reason to refuse.
    Type(*f, CFindDlg::IDC_VALUE_X, "1");
    Refused(*f, CFindDlg::IDC_FIND_FIRST, "No acquisition data to search");

    config().AcquireUntilStopButton = true;
    dlg->OnRun();
    // Waiting for a finished acquisition makes sure that data exists, so the refusal that follows
    // is due to the run and not to an empty display.
    ASSERT_TRUE(WaitUntil([&] { return Engine().AcquisitionsFinished.load() > 0; }));
    Refused(*f, CFindDlg::IDC_COUNT, "Unable to search while acquisition running");
    dlg->OnStop();
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() == 0; }));
    DrainPostedMessages();
}

TEST_F(FindToolTest, FieldsAreCheckedInOrderWithTheFocusOnTheField)
{
    OpenShown();
    Capture();
    // More channels allowed than the capture holds: the capture's count decides.
    config().ChannelCount = 8;
    CFindDlg* f = OpenFind();
    ASSERT_NE(f, nullptr);
    using F = CFindDlg;
    Mode(*f, 0);
    // The blanks around the number do no harm to the test: it is the zero that has to be refused.
    Type(*f, F::IDC_VALUE_X, " 0 ");
    Refused(*f, F::IDC_FIND_FIRST, "Enter an integer value greater than zero", F::IDC_VALUE_X);
    // The unit comes from the list beside the field, so text after the number is refused and not
    // read as a unit.
    Type(*f, F::IDC_VALUE_X, "10 ms");
    Units(*f, F::IDC_UNITS_X, 3);
    Refused(*f, F::IDC_FIND_FIRST, "Enter a time interval in seconds", F::IDC_VALUE_X);
    Units(*f, F::IDC_UNITS_X, 0);

    Mode(*f, 1);
    const std::uint32_t bits = Engine().DisplayBuffers[0]->BitsPerSample;
    // 1 << bits is one past the highest code. With 8 bits the field gets 100 and the message must
    // name FF as the limit.
    Type(*f, F::IDC_VALUE_Y, platform::Format("%X", 1u << bits));
    Refused(*f, F::IDC_FIND_FIRST, platform::Format("Enter a hex value between 0 and %X", (1u << bits) - 1),
            F::IDC_VALUE_Y);
    Type(*f, F::IDC_VALUE_Y, "");
    Units(*f, F::IDC_UNITS_Y, 2);
    Refused(*f, F::IDC_FIND_FIRST, "Enter a floating point value in volts", F::IDC_VALUE_Y);
    // A valid voltage from here on, so that the checks get past Y and reach the ranges.
    Type(*f, F::IDC_VALUE_Y, "0.5");

    // Ranges: 4 channels, 2 records, 1024 samples.
    const struct
    {
        // Each row breaks one rule: an end outside the capture puts the focus on that end, and a
        // reversed pair puts it on the first field. The channel limit of 4 is 2 boards * 2
        // channels, not the 8 set in the configuration.
        int radio, from, to;
        const char *fromText, *toText, *message;
        int focus;
    } ranges[] = {
        {F::IDC_CHANNELS, F::IDC_CHANNEL_FROM, F::IDC_CHANNEL_TO, "5", "1", "Enter a channel between 1 and 4", F::IDC_CHANNEL_FROM},
        {F::IDC_CHANNELS, F::IDC_CHANNEL_FROM, F::IDC_CHANNEL_TO, "2", "1", "Invalid channel range", F::IDC_CHANNEL_FROM},
        {F::IDC_RECORDS, F::IDC_RECORD_FROM, F::IDC_RECORD_TO, "1", "3", "Enter a record between 1 and 2", F::IDC_RECORD_TO},
        {F::IDC_RECORDS, F::IDC_RECORD_FROM, F::IDC_RECORD_TO, "2", "1", "Invalid record range", F::IDC_RECORD_FROM},
        {F::IDC_SAMPLES, F::IDC_SAMPLE_FROM, F::IDC_SAMPLE_TO, "1", "1025", "Enter a sample between 1 and 1024", F::IDC_SAMPLE_TO},
        {F::IDC_SAMPLES, F::IDC_SAMPLE_FROM, F::IDC_SAMPLE_TO, "9", "8", "Invalid sample range", F::IDC_SAMPLE_FROM},
    };
    for (const auto& r : ranges) {
        f->Click(r.radio);
        Type(*f, r.from, r.fromText);
        Type(*f, r.to, r.toText);
        Refused(*f, F::IDC_FIND_FIRST, r.message, r.focus);
        // Both ends go back to 1, a valid range, so the next row fails for its own reason and not
        // for this one's leftovers.
        Type(*f, r.from, "1");
        Type(*f, r.to, "1");
    }
}

TEST_F(FindToolTest, TheMatchIsShownMarkedAndItsFieldsKept)
{
    OpenShown();
    Capture();
    CCaptureBuffer* b = Engine().DisplayBuffers[1];
    // All bits set, the highest code the board can give: 8 bits make (1 << 8) - 1 = 255, or FF.
    const std::uint32_t top = (1u << b->BitsPerSample) - 1;
    // Only this sample holds the top code: board 2, channel 2 (channel 4), record 2, sample 100.
    for (int board = 0; board < 2; ++board)
        for (int channel = 0; channel < 2; ++channel)
            for (int record = 0; record < 2; ++record)
                for (std::uint32_t s = 0; s < 1024; ++s)
                    SetCode(board, channel, record, s, 1);
    // Channels run on across the boards: board index 1 * 2 + channel index 1 = 3, shown as channel
    // 4. Record index 1 is shown as 2.
    SetCode(1, 1, 1, 100, top);
    // Start from another view, so that the change to 0 after the search proves that the match
    // switched it.
    config().ViewMode = 1;

    CFindDlg* f = OpenFind();
    ASSERT_NE(f, nullptr);
    Mode(*f, 1);
    Units(*f, CFindDlg::IDC_UNITS_Y, 0);
    Type(*f, CFindDlg::IDC_VALUE_Y, platform::Format("%X", top));
    f->Click(CFindDlg::IDC_FIND_FIRST);
    EXPECT_EQ(f->ItemText(CFindDlg::IDC_RESULT_CHANNEL), "4");
    EXPECT_EQ(f->ItemText(CFindDlg::IDC_RESULT_RECORD), "2");
    EXPECT_EQ(f->ItemText(CFindDlg::IDC_RESULT_SAMPLE), "100");
    // Two-byte samples are shown with four hex digits and others with two, so leading zeros are
    // part of the text compared.
    EXPECT_EQ(f->ItemText(CFindDlg::IDC_RESULT_VALUE),
              platform::Format(b->BytesPerSample == 2 ? "%04X" : "%02X", top));
    EXPECT_EQ(f->LastMatch(), (find::Position{3, 1, 100}));
    // Shown: the display's record and the scope view with the mark.
    EXPECT_EQ(config().ViewMode, 0);
    // Drawing goes on apart from the click, so the record is awaited. It counts from zero here: 1
    // is the record shown as 2.
    ASSERT_TRUE(WaitUntil([&] { return Engine().DrawnRecord.load() == 1; }));

    // Kept in [FindDlg].
    EXPECT_EQ(config().FindMode, 1);
    const std::filesystem::path saved = home.Temp() / "find.ini";
    ASSERT_TRUE(config().Save(saved));
    const std::string text = ReadFileBytes(saved);
    EXPECT_NE(text.find("[FindDlg]"), std::string::npos);

    // No match: the message and the fields emptied.
    Type(*f, CFindDlg::IDC_VALUE_Y, "2");
    // The buffers hold the codes 1 and top and no other, so a search for 2 has to come back empty.
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "No matches found");
    f->Click(CFindDlg::IDC_FIND_FIRST);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(f->ItemText(CFindDlg::IDC_RESULT_CHANNEL), "");

    // Count where every sample matches ends with the count.
    Mode(*f, 2);
    Units(*f, CFindDlg::IDC_UNITS_Y, 2);
    // So low a level that every sample qualifies, which leaves the count to the ranges alone.
    Type(*f, CFindDlg::IDC_VALUE_Y, "-1000");
    f->Click(CFindDlg::IDC_CHANNELS);
    Type(*f, CFindDlg::IDC_CHANNEL_FROM, "2");
    Type(*f, CFindDlg::IDC_CHANNEL_TO, "3");
    f->Click(CFindDlg::IDC_SAMPLES);
    Type(*f, CFindDlg::IDC_SAMPLE_FROM, "11");
    Type(*f, CFindDlg::IDC_SAMPLE_TO, "60");
    // Channels 2 to 3 are 2, samples 11 to 60 are 50 with both ends included, and there are 2
    // records: 2 * 2 * 50 = 200. The channel range also crosses from the first board to the
    // second.
    prompts.Answer(platform::IDOK, "200 matches");
    f->Click(CFindDlg::IDC_COUNT);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(f->MatchCount(), 200u);
    EXPECT_EQ(f->ItemText(CFindDlg::IDC_RESULT_CHANNEL), "") << "Count leaves the results";

    // A reopened system closes it.
    dlg->ReopenSystem();
    Settle();
    EXPECT_EQ(dlg->FindTool(), nullptr);
}

TEST_F(AdvancedOptionsTest, OnlyTheSimulatedBoardCountBesideRealBoardsIsStoredWithoutReopen)
{
    // Replaces the hardware factory with one that reports system 1 with two boards, and says that
    // the driver is loaded. This has to be done before the window opens, since that is when the
    // boards are looked for.
    CGlobal::BoardParts parts;
    parts.makeHardwareFactory = [] {
        auto factory = CGlobal::MakeBoardFactory<TestBoardFactory>(false);
        TestBoardFactory::System system;
        system.boardCount = 2;
        static_cast<TestBoardFactory*>(factory.get())->systems[1] = system;
        return factory;
    };
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return true; };
    global.SetBoardParts(std::move(parts));
    config().UseSimulator = false;
    config().SystemId = 1;
    OpenShown();
    ASSERT_EQ(UseSimulatedBoards(), 0);
    const int count = config().SimBoardCount;
    // Picks a number that differs from the stored one, 2 if it is 1 and otherwise 1, so that the
    // dialog has a change to store.
    Advanced([&](platform::Dialog& d) { Type(d, CDebugDlg::IDC_BOARD_COUNT, std::to_string(count == 1 ? 2 : 1)); });
    // The same field reopens the system once when the boards are simulated. Beside real boards the
    // number is stored for later use, and the two boards found stay as they are.
    EXPECT_EQ(Reopens(), 0);
    EXPECT_NE(config().SimBoardCount, count);
    EXPECT_EQ(System().GetBoardCount(), 2);
}
