/*
 * Drives the main window's Save As command on a simulated board and checks the files it leaves on
 * disk, their names, sizes and contents, and the messages it shows. A test that saves sets its
 * configuration, brings the window up and captures, then queues the dialog's input with SaveAs and
 * the expected messages with Answer, and only then calls Run. The queue, the window and the output
 * folder are shared by the helpers and last for the whole test, so loops clear the folder between
 * their cases. Choices made in the dialog are remembered in the configuration and carry over to
 * the next save in the same test.
 */
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ui/ProgressWnd.h"
#include "display/Canvas.h"
#include "files/ui/ExportDlg.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "resources/MenuResources.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WidgetInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

using namespace korvel::test;
namespace fs = std::filesystem;

namespace {

// The main window on one simulated board with inputs A and B and math A enabled, Save As driven
// through its dialog by control id into a folder of its own.
class SaveAsTest : public SimulatedMainWindowFixture
{
protected:
    // The window is a member and already constructed when this body runs, so these settings are in
    // place for InitDialog in BringUp but not for the window's constructor.
    SaveAsTest()
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        config().MathChannelCount = 2;
        config().MathChannels[0].Disabled = false;
        fs::create_directories(out);
    }
    ~SaveAsTest() override
    {
        // A test that never called BringUp has no initialised window to exit. The members are
        // still alive while this body runs.
        if (m_up)
            dlg.OnExit();
    }

    void BringUp()
    {
        dlg.Commands().SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
        dlg.InitDialog();
        dlg.show();
        dlg.activateWindow();
        QApplication::setActiveWindow(&dlg);
        // Set before the assertion, so that a failure there still leads to OnExit in the
        // destructor.
        m_up = true;
        ASSERT_TRUE(DrainPostedMessages());
    }
    CStateMachine& Engine() { return *global.m_boardSystem->GetEngine(); }
    // The engine stopping is not enough: the Run button is enabled again only when the window has
    // followed, so both are asked for.
    bool Idle() { return Engine().Running.load() == 0 && dlg.Item(CFrontPanel::IDC_RUN)->isEnabled(); }
    // A finished run of one acquisition.
    void Capture(int records, std::uint32_t samples = 1024)
    {
        config().AcquireUntilStopButton = false;
        config().AcquisitionCount = 1;
        config().RecordsPerCapture = records;
        config().SamplesPerRecord = samples;
        // The settings written above reach the window and the engine through this call, so it
        // stands between them and the Run command.
        dlg.ReapplySettings();
        ASSERT_TRUE(dlg.PostCommand(cmd::Run));
        // The start is waited for first. Otherwise the wait for idle could be met by the state
        // before the run, with the display data of an earlier capture.
        ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
        ASSERT_TRUE(WaitUntil([&] { return Idle() && Engine().HaveDisplayData.load() != 0; }));
        // DrawnRecord counts from zero, so a capture of three records is fully drawn when it
        // reaches 2.
        ASSERT_TRUE(
            WaitUntil([&] { return Engine().DrawnRecord.load() == Engine().RecordCount.load() - 1; }));
        DrainPostedMessages();
    }
    // The list is chosen by row and a format's id is not its row: format 2, for one, stands in row
    // 6. The row is found through the export table, and an id that is not in the table leaves the
    // selection as it was.
    static void SelectFormat(platform::Dialog& d, int format)
    {
        const auto& formats = CGlobal::Instance().ExportFormatTable;
        for (std::size_t i = 0; i < formats.size(); ++i)
            if (formats[i].m_id == format)
                d.Control<QComboBox>(CExportDlg::IDC_FORMAT)->setCurrentIndex(static_cast<int>(i));
    }
    // Save As to out/base in the format; more sets further controls before Save.
    void SaveAs(int format, const std::function<void(platform::Dialog&)>& more = {})
    {
        // The handler runs later, inside Run, when this function has long returned, so format and
        // more are captured by value. Whatever more itself refers to must live until Run is over.
        prompts.Dialog(CExportDlg::IDD, [this, format, more](platform::Dialog& d) {
            d.Control<QLineEdit>(CExportDlg::IDC_NAME)->setText("base");
            d.Control<QLineEdit>(CExportDlg::IDC_FOLDER)->setText(QString::fromStdString(out.string()));
            // A negative format leaves the list as the dialog set it up from ExportFormat, which
            // is how formats without a row are reached.
            if (format >= 0)
                SelectFormat(d, format);
            // Runs after the name, folder and format are set and before OK, so it can check or
            // override any of them.
            if (more)
                more(d);
            d.Click(platform::IDOK);
        });
    }
    void Run() { dlg.OnFileSaveAs(); }
    std::string Base() const { return (out / "base").string(); }
    std::set<std::string> Files() const
    {
        // A set, so the comparison does not depend on the order of the directory listing. Folders
        // are listed as well as files.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Counts line ends, so a last line without one would not be included.
    static int Lines(const fs::path& file)
    {
        const std::string text = ReadFileBytes(file);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // Runs action from the event loop each time the progress window's line changes, with it.
    static void WatchProgress(QObject* owner, const std::function<void(QLabel&, QPushButton&)>& action)
    {
        auto* timer = new QTimer(owner);
        // With an interval of 0 the timer fires on each pass of the event loop, and action is
        // called whenever the progress window is visible, whether its text has changed or not. An
        // action that must happen once has to keep its own flag.
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [action] {
            // The progress window exists only during an export, so it is searched for each time,
            // by the control ids that serve as object names.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* line = top->findChild<QLabel*>(QString::number(CProgressWnd::IDC_TEXT));
                auto* cancel = top->findChild<QPushButton*>(QString::number(CProgressWnd::IDC_CANCEL));
                if (line && cancel && top->isVisible())
                    action(*line, *cancel);
            }
        });
        timer->start();
    }

    fs::path out = home.Root() / "out";
    // Declared before dlg and therefore destroyed after it, so the scripted prompts are still in
    // place while the window is torn down.
    ScriptedPrompts prompts;
    CKorvelDsoDlg dlg;
    bool m_up = false;
};

} // namespace

TEST_F(SaveAsTest, CtrlSOpensTheDialogWithTheTimeStampTheUserDataFolderAndTheRememberedChoices)
{
    config().ExportFormat = 2;
    // Remembered: channels with vertical cursors and samples between the horizontal cursors,
    // neither possible now.
    config().ExportDialogValues[0] = CExportDlg::ChannelsCursor;
    config().ExportDialogValues[2] = CExportDlg::SamplesCursors;
    config().ShowCursors = false;
    BringUp();
    dlg.Commands().Update(cmd::FileSaveAs);
    EXPECT_FALSE(dlg.Commands().Action(cmd::FileSaveAs)->isEnabled()); // nothing captured yet
    // Calls the handler directly, past the disabled menu action, to reach the handler's own check
    // of the state.
    Run();
    EXPECT_TRUE(log.Has("[250] Invalid state for file export"));
    Capture(3);
    bool shown = false;
    prompts.Dialog(CExportDlg::IDD, [&](platform::Dialog& d) {
        shown = true;
        EXPECT_EQ(d.windowTitle().toStdString(), "Save As");
        const QString name = d.Control<QLineEdit>(CExportDlg::IDC_NAME)->text();
        EXPECT_TRUE(
            QRegularExpression("^\\d{4}\\.\\d\\d\\.\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d$").match(name).hasMatch())
            << name.toStdString();
        EXPECT_EQ(d.Control<QLineEdit>(CExportDlg::IDC_FOLDER)->text().toStdString(),
                  global.m_userDataRoot.string());
        EXPECT_EQ(d.Control<QComboBox>(CExportDlg::IDC_FORMAT)->currentIndex(), 6); // FlexPro in volts
        // Neither remembered choice can be met: no channel shows vertical cursors and the
        // horizontal ones are off. Both groups therefore fall back to All.
        EXPECT_TRUE(d.Control<QRadioButton>(CExportDlg::IDC_CHANNEL_ALL)->isChecked());
        EXPECT_TRUE(d.Control<QRadioButton>(CExportDlg::IDC_SAMPLE_ALL)->isChecked());
        EXPECT_FALSE(d.Item(CExportDlg::IDC_SAMPLE_CURSORS)->isEnabled());
        EXPECT_EQ(d.Control<QLineEdit>(CExportDlg::IDC_LAST_RECORD)->text().toStdString(), "3");
        EXPECT_EQ(d.Control<QLineEdit>(CExportDlg::IDC_LAST_CHANNEL)->text().toStdString(), "2");
        d.Click(platform::IDCANCEL);
    });
    // The key goes to the Run button and not to the window, so the shortcut has to work while a
    // child control receives the input.
    EXPECT_TRUE(PressKey(dlg.Item(CFrontPanel::IDC_RUN), Qt::Key_S, Qt::ControlModifier));
    DrainPostedMessages(1);
    // The checks above sit in a handler; without this flag they would pass unnoticed if the dialog
    // never opened.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(config().ExportFormat, 2); // Cancel stores nothing
}

TEST_F(SaveAsTest, RecordFilesAreNamedPerTransferBoardRecordAndChannelOrPerChannelWhenMerged)
{
    // Trace 1 is input B, which is why the cursor case below expects only files ending in B.
    config().GetTrace(1)->ShowCursors = true;
    BringUp();
    Capture(3);
    const int samples = 1024;
    struct Case
    {
        // Added to IDC_CHANNEL_ALL to get the radio button, so the button ids must follow the
        // order of these choices. The same number is what the configuration remembers.
        int channels;
        bool merge;
        std::set<std::string> names;
        std::string saved;
    };
    const Case cases[] = {
        // All: the board channels only, though math A is enabled.
        {CExportDlg::ChannelsAll,
         false,
         {"base_1.1.1.1.A.txt", "base_1.1.1.2.A.txt", "base_1.1.1.3.A.txt", "base_1.1.1.1.B.txt",
          "base_1.1.1.2.B.txt", "base_1.1.1.3.B.txt"},
         "base*.txt"},
        {CExportDlg::ChannelsAll, true, {"base_1.1.A.txt", "base_1.1.B.txt"}, "base*.txt"},
        // The channel showing its vertical cursors.
        {CExportDlg::ChannelsCursor,
         false,
         {"base_1.1.1.1.B.txt", "base_1.1.1.2.B.txt", "base_1.1.1.3.B.txt"},
         "base*.txt"},
        {CExportDlg::ChannelsMath, false, {"base_A.1.txt", "base_A.2.txt", "base_A.3.txt"}, "base*.txt"},
        {CExportDlg::ChannelsMath, true, {"base_A.txt"}, "base*.txt"}, // three records written into it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.names.begin());
        fs::remove_all(out);
        fs::create_directories(out);
        SaveAs(6, [&](platform::Dialog& d) {
            d.Click(CExportDlg::IDC_CHANNEL_ALL + c.channels);
            d.Control<QCheckBox>(CExportDlg::IDC_MERGE)->setChecked(c.merge);
        });
        prompts.Answer(platform::IDOK, "Saved " + (out / c.saved).string());
        Run();
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(Files(), c.names);
        // Each sample is one line: a separate file has 1024 and a merged one 3 * 1024 = 3072, for
        // inputs and math alike.
        const int perFile = c.merge ? 3 * samples : samples;
        for (const std::string& name : c.names)
            EXPECT_EQ(Lines(out / name), perFile) << name;
        EXPECT_EQ(config().ExportMergeRecords, c.merge ? 1 : 0);
        EXPECT_EQ(config().ExportDialogValues[0], c.channels);
    }
    // Saving the merged files again replaces them once the user agrees, instead of growing them.
    SaveAs(6, [&](platform::Dialog&) {
        // No channel or merge choice is made here, so the dialog uses the ones remembered from the
        // last case, math merged into one file. Had the save appended, the count below would be
        // 6144 instead of 3072.
        prompts.Answer(platform::IDYES, (out / "base*.txt").string() + " already exists");
    });
    prompts.Answer(platform::IDOK, "Saved");
    Run();
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(Lines(out / "base_A.txt"), 3 * samples);
}

TEST_F(SaveAsTest, RangesAndChoicesWithNothingInThemSayNoRecordsToSave)
{
    BringUp();
    // Restricting the range to channel 1 leaves out input B, which is still enabled at this point.
    Capture(2, 4096);
    // Channel A alone, disabled: nothing to write.
    config().GetTrace(0)->Disabled = true;
    SaveAs(6, [](platform::Dialog& d) {
        d.Click(CExportDlg::IDC_CHANNEL_RANGE);
        d.Control<QLineEdit>(CExportDlg::IDC_LAST_CHANNEL)->setText("1");
    });
    prompts.Answer(platform::IDOK, "No records to save");
    Run();
    // All with every input disabled: the enabled math channel is no board channel to write.
    config().GetTrace(1)->Disabled = true;
    SaveAs(6);
    prompts.Answer(platform::IDOK, "No records to save");
    Run();
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(Files().empty());
}

TEST_F(SaveAsTest, CurrentlyDisplayedSamplesStayInsideTheRecordAfterAShorterCapture)
{
    BringUp();
    Capture(1, 4096);
    const int from = dlg.CanvasObject()->FirstSample();
    const int end = dlg.CanvasObject()->LastSample();
    // Makes sure there is room before the span for the record of about 256 samples captured last,
    // which has to end before it.
    ASSERT_GT(from, 512);
    // The spectrum view draws no trace: the drawn span stays that of the longer record, and
    // then lies partly or wholly past the shorter one.
    dlg.SetViewMode(1);
    const auto save = [&](const std::string& answer) {
        SaveAs(6, [](platform::Dialog& d) {
            d.Click(CExportDlg::IDC_SAMPLE_CURRENT);
            d.Click(CExportDlg::IDC_CHANNEL_RANGE);
            d.Control<QLineEdit>(CExportDlg::IDC_LAST_CHANNEL)->setText("1");
        });
        prompts.Answer(platform::IDOK, answer);
        Run();
        EXPECT_TRUE(prompts.Done());
    };
    // Aims at the middle of the span, rounded down to a multiple of 64. A span from 1000 to 3000
    // gives 2000, then 31 * 64 = 1984.
    Capture(1, static_cast<std::uint32_t>((from + end) / 2 / 64 * 64));
    // The length is read back from the buffer instead of assumed, and the assertions below confirm
    // that it still ends inside the span.
    const int shorter = static_cast<int>((*Engine().GetCaptureBuffers())[0]->SamplesPerRecord);
    ASSERT_EQ(dlg.CanvasObject()->FirstSample(), from);
    ASSERT_EQ(dlg.CanvasObject()->LastSample(), end);
    ASSERT_GT(shorter, from);
    ASSERT_LT(shorter, end);
    save("Saved " + Base() + "_1.1.1.1.A.txt");
    // The export is cut at the record's end: with a span starting at 1000 and a record of 1984
    // samples, 984 lines are written.
    EXPECT_EQ(Lines(out / "base_1.1.1.1.A.txt"), shorter - from);

    // Removed so that the empty folder at the end speaks for the second save alone.
    fs::remove(out / "base_1.1.1.1.A.txt");
    Capture(1, 256);
    ASSERT_LE(static_cast<int>((*Engine().GetCaptureBuffers())[0]->SamplesPerRecord), from);
    save("No records to save");
    EXPECT_TRUE(Files().empty());
}

TEST_F(SaveAsTest, SampleRangesComeFromTheEditsOrTheHorizontalCursorsInOrder)
{
    config().ShowCursors = true; // the scope view's horizontal cursors
    // The first cursor is deliberately behind the second; the export has to put them in order.
    config().CursorOffsetsPercent[0] = 75.0;
    config().CursorOffsetsPercent[1] = 25.0;
    BringUp();
    Capture(1);
    const CCaptureBuffer& first = *(*Engine().GetCaptureBuffers())[0];
    // Turns a cursor position into a sample index, with 0.5 added so that the cast rounds to the
    // nearest. In a record spanning 1024 samples 75 percent is 768 and 25 percent is 256, and
    // since both ends are written the file has 768 - 256 + 1 = 513 lines.
    const auto at = [&](double percent) {
        return static_cast<int>(first.SecondsPerRecord * percent / 100.0 * first.SamplesPerSecond + 0.5);
    };
    struct Case
    {
        int radio;
        // Null for the cursor case, where the edits are left untouched.
        const char* from;
        const char* to;
        int lines;
    };
    const Case cases[] = {
        {CExportDlg::IDC_SAMPLE_RANGE, "10", "20", 11},
        {CExportDlg::IDC_SAMPLE_CURSORS, nullptr, nullptr, at(75.0) - at(25.0) + 1},
    };
    for (const Case& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out);
        SaveAs(6, [&](platform::Dialog& d) {
            d.Click(c.radio);
            if (c.from) {
                d.Control<QLineEdit>(CExportDlg::IDC_FIRST_SAMPLE)->setText(c.from);
                d.Control<QLineEdit>(CExportDlg::IDC_LAST_SAMPLE)->setText(c.to);
            }
        });
        prompts.Answer(platform::IDOK, "Saved");
        Run();
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(Lines(out / "base_1.1.1.1.B.txt"), c.lines) << c.radio;
    }
    EXPECT_EQ(config().ExportDialogValues[2], CExportDlg::SamplesCursors);
}

TEST_F(SaveAsTest, FftDataIsWrittenAsDoublesPerChannelRecord)
{
    BringUp();
    Capture(1);
    SaveAs(16, [](platform::Dialog& d) {
        d.Click(CExportDlg::IDC_CHANNEL_RANGE);
        d.Control<QLineEdit>(CExportDlg::IDC_LAST_CHANNEL)->setText("1");
    });
    prompts.Answer(platform::IDOK, "Saved " + Base() + "_1.1.1.1.A.bin");
    Run();
    EXPECT_TRUE(prompts.Done());
    const std::string bytes = ReadFileBytes(out / "base_1.1.1.1.A.bin");
    ASSERT_GT(bytes.size(), 0u);
    ASSERT_EQ(bytes.size() % sizeof(double), 0u);
    for (std::size_t i = 0; i < bytes.size(); i += sizeof(double)) {
        double db = 0;
        // Copied out because the bytes of a string are not guaranteed to be aligned for a double.
        std::memcpy(&db, bytes.data() + i, sizeof db);
        // A value of minus infinity, as the logarithm of zero gives, would fail here.
        ASSERT_TRUE(std::isfinite(db)) << i;
    }
}

TEST_F(SaveAsTest, WholeFileFormatsWriteTheBaseWithTheirExtensionAndThePlayBack)
{
    BringUp();
    Capture(2);
    // The screen image: the groups are off and the base gets ".bmp".
    SaveAs(12, [](platform::Dialog& d) { EXPECT_FALSE(d.Item(CExportDlg::IDC_RECORD_GROUP)->isEnabled()); });
    prompts.Answer(platform::IDOK, "Saved " + Base() + ".bmp");
    Run();
    // Bitmap files begin with these two letters.
    EXPECT_EQ(ReadFileBytes(out / "base.bmp").substr(0, 2), "BM");
    // The binary capture file, which plays back.
    SaveAs(11);
    prompts.Answer(platform::IDOK, "Saved " + Base() + ".kvb");
    Run();
    EXPECT_TRUE(Engine().LoadCaptureFile((out / "base.kvb").string(), 0, 1, true, UINT_MAX));
    EXPECT_EQ(Engine().RecordCount.load(), 2);
    // The text capture file is reached from the setting only; the list then shows no row.
    config().ExportFormat = 10;
    SaveAs(-1, [](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QComboBox>(CExportDlg::IDC_FORMAT)->currentIndex(), -1);
    });
    prompts.Answer(platform::IDOK, "Saved " + Base() + ".kvx");
    Run();
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(Engine().LoadTextFile((out / "base.kvx").string()));
    EXPECT_EQ(Files(), (std::set<std::string>{"base.bmp", "base.kvb", "base.kvx"}));
}

TEST_F(SaveAsTest, APlayedBackCaptureFileExportsEachTransferOrItsStream)
{
    const int records = 2;
    BringUp();
    Capture(records);
    // The stream comes first so that the file with separate transfers is the one still loaded
    // after the loop, where the math and single-record cases rely on it.
    for (const bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "stream" : "transfers");
        const fs::path file = home.Root() / (stream ? "stream.kvb" : "three.kvb");
        ASSERT_TRUE(Engine().CreateCaptureFile(file.string(), 3, stream, false, false, false));
        ASSERT_TRUE(Engine().Start(records, 1, 3, true, true));
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
        // The header is completed after the run has ended and before the file is opened for
        // playback.
        ASSERT_TRUE(Engine().UpdateFileHeader(file.string(), 3, 0));
        // Index 1 opens the second of the three transfers. Starting in the middle lets the test
        // see that the export begins with the first one and returns here afterwards.
        ASSERT_TRUE(Engine().LoadCaptureFile(file.string(), 1, 0, true, UINT_MAX));
        DrainPostedMessages();
        fs::remove_all(out);
        fs::create_directories(out);
        SaveAs(9);
        prompts.Answer(platform::IDOK, "Saved " + Base() + "*.bin");
        Run();
        EXPECT_TRUE(prompts.Done());
        std::set<std::string> expected;
        for (const char channel : {'A', 'B'}) {
            if (stream)
                expected.insert(std::string("base_1.1.") + channel + ".bin");
            else
                for (int t = 1; t <= 3; ++t)
                    for (int r = 1; r <= records; ++r)
                        expected.insert("base_1." + std::to_string(t) + ".1." + std::to_string(r) + "." +
                                        channel + ".bin");
        }
        EXPECT_EQ(Files(), expected);
        // A stream's file holds every transfer's records; the display is back on its acquisition.
        const std::uint64_t recordBytes = 1024 * 2;
        for (const std::string& name : expected)
            EXPECT_EQ(fs::file_size(out / name), (stream ? 3 * records : 1) * recordBytes) << name;
        // Exporting goes through all the transfers, so the one on display has to be put back at
        // the end.
        EXPECT_EQ(Engine().LoadedAcquisition, 1);
    }
    // Math A of the three transfers: a file per transfer and record, or one file with a line
    // before each later transfer.
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "math merged" : "math");
        fs::remove_all(out);
        fs::create_directories(out);
        SaveAs(0, [&](platform::Dialog& d) {
            d.Click(CExportDlg::IDC_CHANNEL_ALL + CExportDlg::ChannelsMath);
            d.Control<QCheckBox>(CExportDlg::IDC_MERGE)->setChecked(merge);
        });
        prompts.Answer(platform::IDOK, "Saved " + Base() + "*.txt");
        Run();
        EXPECT_TRUE(prompts.Done());
        std::set<std::string> expected = {"base_A.txt"};
        if (!merge) {
            expected.clear();
            for (int t = 1; t <= 3; ++t)
                for (int r = 1; r <= records; ++r)
                    expected.insert("base_A." + std::to_string(t) + "." + std::to_string(r) + ".txt");
        }
        EXPECT_EQ(Files(), expected);
        if (merge) {
            const std::string text = ReadFileBytes(out / "base_A.txt");
            // The line stands only between transfers, so the first has none.
            EXPECT_EQ(text.find("[Transfer 1 of 3]"), std::string::npos);
            EXPECT_NE(text.find("[Transfer 2 of 3]"), std::string::npos);
            EXPECT_NE(text.find("[Transfer 3 of 3]"), std::string::npos);
        }
    }
    // The record shown: only the transfer shown (the second), its shown record.
    fs::remove_all(out);
    fs::create_directories(out);
    SaveAs(9, [](platform::Dialog& d) {
        d.Click(CExportDlg::IDC_CHANNEL_ALL + CExportDlg::ChannelsAll);
        // The math case before this left merging on and the math channels chosen, and the dialog
        // remembers both, so they are set back here.
        d.Control<QCheckBox>(CExportDlg::IDC_MERGE)->setChecked(false);
        d.Click(CExportDlg::IDC_RECORD_CURRENT);
    });
    prompts.Answer(platform::IDOK, "Saved " + Base() + "*.bin");
    Run();
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(Files(), (std::set<std::string>{"base_1.2.1.1.A.bin", "base_1.2.1.1.B.bin"}));
}

TEST_F(SaveAsTest, ATextCaptureFileOpenedAfterABinaryOneExportsItsOwnRecords)
{
    const int records = 2;
    BringUp();
    Capture(records);
    const fs::path text = home.Root() / "two.kvx";
    // Written before the next run, which replaces the records this file is to hold.
    ASSERT_TRUE(Engine().SaveTextFile(text.string()));
    const fs::path binary = home.Root() / "three.kvb";
    ASSERT_TRUE(Engine().CreateCaptureFile(binary.string(), 3, false, false, false, false));
    ASSERT_TRUE(Engine().Start(records, 1, 3, true, true));
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    ASSERT_TRUE(Engine().UpdateFileHeader(binary.string(), 3, 0));
    ASSERT_TRUE(Engine().LoadCaptureFile(binary.string(), 1, 0, true, UINT_MAX));
    // The text file replaces the binary file's acquisition on display: one transfer, its own.
    ASSERT_TRUE(Engine().LoadTextFile(text.string()));
    DrainPostedMessages();
    // An empty name is how the engine shows that no binary file is on display. A name left from
    // three.kvb would make the export read that file's three transfers.
    EXPECT_TRUE(Engine().LoadedFileName.empty());
    SaveAs(9);
    prompts.Answer(platform::IDOK, "Saved " + Base() + "*.bin");
    Run();
    EXPECT_TRUE(prompts.Done());
    // The second field is the transfer: 1 throughout, where the binary file would also have given
    // 2 and 3.
    EXPECT_EQ(Files(), (std::set<std::string>{"base_1.1.1.1.A.bin", "base_1.1.1.2.A.bin",
                                              "base_1.1.1.1.B.bin", "base_1.1.1.2.B.bin"}));
    EXPECT_TRUE(Engine().LoadedFileName.empty()); // the display still shows the text file
}

TEST_F(SaveAsTest, APlayedBackFileWithEveryChannelHiddenHasNoRecordsToSave)
{
    BringUp();
    Capture(1);
    const fs::path file = home.Root() / "one.kvb";
    ASSERT_TRUE(Engine().CreateCaptureFile(file.string(), 1, false, false, false, false));
    ASSERT_TRUE(Engine().Start(1, 1, 1, true, true));
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    ASSERT_TRUE(Engine().UpdateFileHeader(file.string(), 1, 0));
    ASSERT_TRUE(Engine().LoadCaptureFile(file.string(), 0, 0, true, UINT_MAX));
    DrainPostedMessages();
    // The file holds both inputs; the user hid them after opening it.
    config().Boards[0].Channels[0].Disabled = true;
    config().Boards[0].Channels[1].Disabled = true;
    SaveAs(9);
    prompts.Answer(platform::IDOK, "No records to save");
    Run();
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(Files().empty());
}

TEST_F(SaveAsTest, AWriterFailingUnderAFileSizeLimitNamesItsFileAndTheEarlierFilesStay)
{
    BringUp();
    Capture(1);
    // From the second file on, no file may grow past 100 bytes.
    std::optional<FileSizeLimit> limit;
    WatchProgress(&dlg, [&](QLabel& line, QPushButton&) {
        // The text tells that the first file is complete, so the limit hits the second. The check
        // for an existing limit keeps it from being set again on later passes.
        if (!limit && line.text().startsWith("Exported 1 of"))
            limit.emplace(100);
    });
    SaveAs(6);
    prompts.Answer(platform::IDOK, "Save file " + Base() + "_1.1.1.1.B.txt failed.\nFile too large");
    Run();
    limit.reset();
    EXPECT_TRUE(prompts.Done());
    // The file for B had been started when the write failed, and it must not be left behind half
    // written.
    EXPECT_EQ(Files(), (std::set<std::string>{"base_1.1.1.1.A.txt"}));
    EXPECT_EQ(Lines(out / "base_1.1.1.1.A.txt"), 1024);
}

TEST_F(SaveAsTest, CancelInsideALongFileRemovesItAndShowsNoMessage)
{
    BringUp();
    // This is 1048576 samples, enough for the cancel button to be pressed while the file for B is
    // still being written.
    const std::uint32_t samples = 1 << 20; // three blocks of the writers
    Capture(1, samples);
    bool pressed = false;
    WatchProgress(&dlg, [&](QLabel&, QPushButton& cancel) {
        // The file does not exist at first; with an error code the size query reports that instead
        // of throwing out of the timer's callback.
        std::error_code error;
        const auto size = fs::file_size(out / "base_1.1.1.1.B.txt", error);
        // Waits until B has bytes on disk, so the cancel lands inside that file and not between
        // two files, and presses the button once.
        if (!pressed && !error && size > 0) {
            pressed = true;
            cancel.click();
        }
    });
    SaveAs(6);
    Run(); // the strict prompts fail the test on any message
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(Files(), (std::set<std::string>{"base_1.1.1.1.A.txt"}));
    // A was finished before the cancel and stays complete.
    EXPECT_EQ(Lines(out / "base_1.1.1.1.A.txt"), static_cast<int>(samples));
    EXPECT_TRUE(dlg.isEnabled());
}

TEST_F(SaveAsTest, AFormatOutsideTheSettingsRangeComesBackAsTextVolts)
{
    config().ExportFormat = 16;
    const fs::path file = home.Root() / "settings.ini";
    ASSERT_TRUE(config().Save(file));
    // A different value is put in place before loading, so the 6 below can only come from Load.
    // Format 16 works for an export, but it does not survive being saved and loaded with the
    // settings.
    config().ExportFormat = 2;
    ASSERT_TRUE(config().Load(file));
    EXPECT_EQ(config().ExportFormat, 6);
}

TEST_F(SaveAsTest, AFailingWholeFileNamesTheErrorOfItsOwnWrite)
{
    BringUp();
    Capture(1);
    // A folder in the file's place makes the last step of each writer fail with EISDIR; an
    // unrelated error left over from before must not be shown instead.
    for (const auto& [format, extension] : {std::pair{12, ".bmp"}, {11, ".kvb"}, {10, ".kvx"}}) {
        SCOPED_TRACE(extension);
        // The folder has the target's exact name, so the dialog finds it and asks about replacing;
        // the Yes lets the writer run up to its failing step.
        fs::create_directories(out / ("base" + std::string(extension)));
        config().ExportFormat = format;
        SaveAs(-1, [&](platform::Dialog&) { prompts.Answer(platform::IDYES, " already exists"); });
        prompts.Answer(platform::IDOK, "Save file " + Base() + extension + " failed.\nIs a directory");
        // Planted just before the run: if the message took errno from anywhere but the failed
        // write, it would speak of a full disk instead of a directory.
        errno = ENOSPC;
        Run();
        EXPECT_TRUE(prompts.Done());
        EXPECT_TRUE(fs::is_directory(out / ("base" + std::string(extension))));
    }
    // The three names are the folders created above; no temporary or partial file is left beside
    // them.
    EXPECT_EQ(Files(), (std::set<std::string>{"base.bmp", "base.kvb", "base.kvx"}));
}

TEST_F(SaveAsTest, EveryFormatFailingOnAFullDiskNamesTheRealReason)
{
    BringUp();
    Capture(1);
    // The limit falls on the first write, or inside the file, past what the writers buffer.
    for (const std::uint64_t bytes : {100u, 1500u})
    for (const int format : {6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 16, 11, 12, 10}) {
        SCOPED_TRACE(format);
        SCOPED_TRACE(bytes);
        fs::remove_all(out);
        fs::create_directories(out);
        // Set through the configuration because format 10 has no row in the dialog's list, so one
        // path serves all the formats.
        config().ExportFormat = format;
        SaveAs(-1);
        prompts.Answer(platform::IDOK, " failed.\nFile too large");
        {
            // The limit covers Run alone, so clearing and creating the folder for the next format
            // is not affected by it.
            const FileSizeLimit limit(bytes);
            // Cleared so that the reason shown has to come from this run and not from the one
            // before, which ended with the same error.
            errno = 0;
            Run();
        }
        EXPECT_TRUE(prompts.Done());
    }
}
