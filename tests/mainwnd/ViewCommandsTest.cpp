/*
 * Brings the main window up on a simulated board and works it by keys, menu codes and posted
 * commands, checking record stepping, scrolling, cursors, view modes, full screen, copying and
 * printing. Each test begins with BringUp, and those that need data go on to Capture, which runs
 * one acquisition and waits until its last record is drawn. Outcomes are read from config(), the
 * engine's counters, the canvas and the command actions. Acquisition and drawing go on beside the
 * test, so their state is awaited with WaitUntil, while the effect of a key or OnCommand is mostly
 * checked straight afterwards.
 */
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "display/Canvas.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/ColorRef.h"
#include "platform/Messages.h"
#include "resources/MenuResources.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WidgetInput.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

// The main window brought up on one simulated board with two inputs and math A, its keys
// installed and the window active, as the program runs it.
class ViewCommandsTest : public SimulatedMainWindowFixture
{
protected:
    // The body runs after dlg has been constructed, so these values serve what reads them later,
    // such as InitDialog in BringUp. A test may change config() in the same way before it calls
    // BringUp.
    ViewCommandsTest()
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        // Two math channels exist but only A is enabled here. The cursor test relies on B being
        // off.
        config().MathChannelCount = 2;
        config().MathChannels[0].Disabled = false;
    }

    void BringUp()
    {
        // Key depends on this table: without it a press has no command to lead to.
        dlg.Commands().SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
        dlg.InitDialog();
        dlg.show();
        dlg.activateWindow();
        QApplication::setActiveWindow(&dlg);
        ASSERT_TRUE(DrainPostedMessages());
        // Messages logged during start-up are dropped, so a test sees only its own.
        log.Clear();
    }
    bool Key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // A key may only post its command, so the queue is drained before returning. The result
        // says whether the press was taken, not whether it changed anything; that has to be read
        // from the state.
        const bool taken = PressKey(focus(), key, modifiers);
        DrainPostedMessages(1);
        return taken;
    }
    // Keys are sent to the Run button, so shortcuts must work from a child control, and in full
    // screen even from a hidden one.
    QWidget* focus() { return dlg.Item(CFrontPanel::IDC_RUN); }
    CStateMachine& Engine() { return *global.m_boardSystem->GetEngine(); }
    // A finished run of one acquisition of `records` records, triggered mid-record.
    void Capture(int records)
    {
        // A single bounded acquisition ends by itself, which the wait for Running to return to 0
        // depends on.
        config().AcquireUntilStopButton = false;
        config().AcquisitionCount = 1;
        config().RecordsPerCapture = records;
        config().SetPreTriggerPercent(50);
        dlg.ReapplySettings();
        ASSERT_TRUE(dlg.PostCommand(cmd::Run));
        // Running is still 0 just after the post. Without this wait the next one could pass on the
        // state from before the run.
        ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
        ASSERT_TRUE(WaitUntil([&] {
            return Engine().Running.load() == 0 && Engine().HaveDisplayData.load() != 0 &&
                   dlg.Item(CFrontPanel::IDC_RUN)->isEnabled();
        }));
        // The display has played the capture's records to its last.
        ASSERT_TRUE(
            WaitUntil([&] { return Engine().DrawnRecord.load() == Engine().RecordCount.load() - 1; }));
        DrainPostedMessages();
    }
    bool Checked(cmd::Id id)
    {
        // Update brings the action in line with the present state first; its check mark could
        // otherwise be out of date.
        dlg.Commands().Update(id);
        return dlg.Commands().Action(id)->isChecked();
    }
    // Trace numbers start at 0 for the first input and at 64 for math A, so math B is 65.
    bool ShowsCursors(int channel) { return config().GetTrace(channel)->ShowCursors; }
    // The share of the image's pixels in the colour.
    static double Share(const QImage& image, platform::COLORREF color)
    {
        // Only the low 24 bits are compared, which leaves alpha out. A 40 x 10 image with 100
        // matching pixels gives 0.25, and a null image gives 0 instead of a division by zero.
        const QRgb rgb = platform::ColorRefToQColor(color).rgb();
        qint64 same = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                same += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF) ? 1 : 0;
        return image.isNull() ? 0.0 : static_cast<double>(same) / (image.width() * image.height());
    }

    CKorvelDsoDlg dlg;
};

} // namespace

TEST_F(ViewCommandsTest, RecordKeysStepThroughAStoppedCaptureAndStopAtItsEnds)
{
    BringUp();
    Capture(5);
    ASSERT_EQ(Engine().RecordCount.load(), 5);
    auto shown = [&] { return Engine().RecordIndex.load(); };
    // The index changes before the picture does, so both must reach the record before a step
    // counts as done.
    auto wait = [&](int record) {
        return WaitUntil([&] { return shown() == record && Engine().DrawnRecord.load() == record; });
    };

    // Ctrl+Down goes to the first record and Ctrl+Up to the last; plain Down and Up step back and
    // forward. The indices visited are 0, 0, 1, 2, 1, 4 and 4.
    EXPECT_TRUE(Key(Qt::Key_Down, Qt::ControlModifier));
    EXPECT_TRUE(wait(0));
    Key(Qt::Key_Down); // nothing before the first
    EXPECT_EQ(shown(), 0);
    Key(Qt::Key_Up);
    EXPECT_TRUE(wait(1));
    Key(Qt::Key_Up);
    EXPECT_TRUE(wait(2));
    Key(Qt::Key_Down);
    EXPECT_TRUE(wait(1));
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_TRUE(wait(4));
    Key(Qt::Key_Up); // nothing past the last
    // An unwanted step could come late, so events run for a while before the index is checked.
    ProcessEventsFor(50);
    EXPECT_EQ(shown(), 4);

    // During a run the keys do nothing.
    config().AcquireUntilStopButton = true;
    ASSERT_TRUE(dlg.PostCommand(cmd::Run));
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
    // StepRecord is called directly, past the keys and the menu, so the method itself has to
    // refuse while a run is on.
    dlg.StepRecord(cmd::RecordFirst);
    dlg.StepRecord(cmd::RecordPrevious);
    EXPECT_EQ(shown(), 4);
    dlg.OnStop();
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() == 0; }));
}

TEST_F(ViewCommandsTest, ScrollKeysAndTheScrollMenuMoveTheVisibleWindowAsTheirCodesSay)
{
    config().SamplesPerRecord = 64 * 1024;
    BringUp();
    Capture(1);
    // A short time base: the record is many screens long.
    auto* timebase = dlg.Control<QComboBox>(CFrontPanel::IDC_TIMEBASE);
    timebase->setCurrentIndex(0);
    DrainPostedMessages();
    CCanvas& canvas = *dlg.CanvasObject();
    ASSERT_TRUE(WaitUntil([&] { return canvas.VisibleSpan() > 0; }));
    // The visible span is the unit of every move here: an arrow key shifts by a tenth of it and a
    // page key by all of it. Moves are compared within a billionth of the span, while a return to
    // the start must give exactly 0.
    const double S = canvas.VisibleSpan();
    auto at = [&] { return canvas.HorzPosition(); };

    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(at(), 0.0);
    Key(Qt::Key_Right);
    EXPECT_NEAR(at(), S / 10, S * 1e-9);
    Key(Qt::Key_Left);
    EXPECT_DOUBLE_EQ(at(), 0.0);
    // Page Up moves towards the end of the record and Page Down back towards its start.
    Key(Qt::Key_PageUp);
    EXPECT_NEAR(at(), S, S * 1e-9);
    Key(Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(at(), 0.0);
    Key(Qt::Key_End);
    const double end = at();
    // Holds only because the record is much longer than the screen, which the sample count and the
    // time base were set up to ensure.
    EXPECT_GT(end, S);
    Key(Qt::Key_Left, Qt::ControlModifier);
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(at(), end);
    // Capture puts the trigger at 50 percent, so centring it must land strictly between the two
    // ends.
    Key(Qt::Key_Home); // the trigger point centred
    EXPECT_GT(at(), 0.0);
    EXPECT_LT(at(), end);

    // The context menu's items are their codes: Division Right, Page Left.
    Key(Qt::Key_Left, Qt::ControlModifier);
    // The codes are given as plain numbers, so a renumbered command would fail here.
    EXPECT_TRUE(dlg.OnCommand(32962));
    EXPECT_NEAR(at(), S / 10, S * 1e-9);
    EXPECT_TRUE(dlg.OnCommand(32961));
    EXPECT_DOUBLE_EQ(at(), 0.0);
}

TEST_F(ViewCommandsTest, CursorKeysShowOneChannelsCursorsAtATime)
{
    BringUp();
    // Key 2 is the second input, trace 1.
    Key(Qt::Key_2);
    EXPECT_TRUE(ShowsCursors(1));
    EXPECT_TRUE(Checked(cmd::CursorsInput.At(1)));
    EXPECT_FALSE(Checked(cmd::CursorsHideVertical));
    // Math A takes them over; A again hides them.
    Key(Qt::Key_A);
    EXPECT_FALSE(ShowsCursors(1));
    EXPECT_TRUE(ShowsCursors(64));
    Key(Qt::Key_A);
    EXPECT_FALSE(ShowsCursors(64));
    EXPECT_TRUE(Checked(cmd::CursorsHideVertical));

    // Shift+V hides every channel's cursors and marks Hide Vertical.
    Key(Qt::Key_1);
    EXPECT_TRUE(ShowsCursors(0));
    EXPECT_TRUE(Key(Qt::Key_V, Qt::ShiftModifier));
    // The range takes in the inputs as well as the math traces at 64 and 65.
    for (int k = 0; k < 80; ++k)
        EXPECT_FALSE(ShowsCursors(k)) << k;
    EXPECT_TRUE(Checked(cmd::CursorsHideVertical));

    // A disabled channel's key does nothing: math B is off.
    ASSERT_TRUE(config().GetTrace(65)->Disabled);
    Key(Qt::Key_B);
    EXPECT_FALSE(ShowsCursors(65));
    dlg.Commands().Update(cmd::CursorsMath.At(1));
    EXPECT_FALSE(dlg.Commands().Action(cmd::CursorsMath.At(1))->isEnabled());

    // Shift+H and the context menu's item switch the horizontal cursors.
    const bool horizontal = config().ShowCursors;
    Key(Qt::Key_H, Qt::ShiftModifier);
    EXPECT_NE(config().ShowCursors, horizontal);
    dlg.Commands().Update(cmd::CursorsShowHorizontal);
    // The text names what the command would do next, so it reads Hide while the cursors are shown.
    EXPECT_EQ(dlg.Commands().Action(cmd::CursorsShowHorizontal)->text().toStdString(),
              LoadResString(config().ShowCursors ? sid::HideHorizontalCursors : sid::ShowHorizontalCursors));
    EXPECT_TRUE(dlg.OnCommand(cmd::ContextShowHorizontalCursors));
    EXPECT_EQ(config().ShowCursors, horizontal);
    // The context command works on the channel held in ContextChannel, so that has to be set
    // first.
    global.ContextChannel = 1;
    EXPECT_TRUE(dlg.OnCommand(cmd::ContextShowCursors));
    EXPECT_TRUE(ShowsCursors(1));
}

TEST_F(ViewCommandsTest, NextViewModeCyclesThroughTheThreeViewsWithTitleTimeBaseAndColours)
{
    BringUp();
    auto* timebase = dlg.Control<QComboBox>(CFrontPanel::IDC_TIMEBASE);
    CCanvas& canvas = *dlg.CanvasObject();
    // Both arrays are indexed by ViewMode: 0 oscilloscope, 1 spectrum, 2 voltmeter.
    const std::uint32_t views[] = {sid::ViewOscilloscope, sid::ViewSpectrumAnalyzer, sid::ViewVoltmeter};
    const platform::COLORREF backgrounds[] = {config().ScopeBackgroundColor, config().SpectrumBackgroundColor,
                                              config().MeterBackgroundColor};
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(Key(Qt::Key_V, Qt::ControlModifier));
        // The window starts in mode 0, so steps 1, 2 and 3 must give modes 1, 2 and 0.
        const int mode = step % 3;
        EXPECT_EQ(config().ViewMode, mode);
        EXPECT_NE(dlg.windowTitle().toStdString().find(" - " + LoadResString(views[mode]) + " - "),
                  std::string::npos)
            << dlg.windowTitle().toStdString();
        // Only the spectrum view turns the time base list into frequencies.
        EXPECT_EQ(timebase->currentText().contains("Hz"), mode == 1) << timebase->currentText().toStdString();
        EXPECT_TRUE(Checked(mode == 0   ? cmd::ViewOscilloscope
                            : mode == 1 ? cmd::ViewSpectrum
                                        : cmd::ViewVoltmeter));
        // The canvas is repainted after the mode has changed, hence the wait. A share of 0.3
        // leaves room for whatever is drawn over the background.
        EXPECT_TRUE(WaitUntil([&] { return Share(canvas.CopyToBitmap(), backgrounds[mode]) > 0.3; })) << mode;
    }
    EXPECT_EQ(config().ViewMode, 0);

    // The menu's items choose a view; the meter highlight items choose MeterType.
    EXPECT_TRUE(dlg.OnCommand(cmd::ViewVoltmeter));
    EXPECT_EQ(config().ViewMode, 2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(dlg.OnCommand(cmd::MeterHighlight.At(k)));
        EXPECT_EQ(config().MeterType, k);
        EXPECT_TRUE(Checked(cmd::MeterHighlight.At(k)));
    }
    EXPECT_TRUE(dlg.OnCommand(cmd::ViewOscilloscope));
    EXPECT_EQ(config().ViewMode, 0);
}

TEST_F(ViewCommandsTest, FullScreenShowsTheCanvasAloneAndEscBringsTheWindowBack)
{
    BringUp();
    QWidget* canvas = dlg.Item(CKorvelDsoDlg::IDC_CANVAS);
    QWidget* panel = &dlg.FrontPanel();
    ASSERT_TRUE(panel->isVisible());
    // Both rectangles are taken before the switch, because leaving full screen must restore them
    // exactly.
    const QRect window = dlg.geometry();
    const QRect canvasRect = canvas->geometry();

    ASSERT_TRUE(Key(Qt::Key_U, Qt::ControlModifier));
    EXPECT_TRUE(dlg.IsFullScreen());
    EXPECT_TRUE(Checked(cmd::ViewFullScreen));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(dlg.MenuBar()->isVisible());
    EXPECT_TRUE(canvas->isVisible());
    // Resizing reaches the widgets through events, so these are run before sizes are compared.
    ProcessEventsFor(50);
    // Only a lower bound, since a small screen may offer the canvas no more room than it had.
    EXPECT_GE(canvas->width(), canvasRect.width());

    Key(Qt::Key_Escape);
    ProcessEventsFor(50);
    EXPECT_FALSE(dlg.IsFullScreen());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(dlg.MenuBar()->isVisible());
    EXPECT_EQ(dlg.geometry(), window);
    EXPECT_EQ(canvas->geometry(), canvasRect);
}

TEST_F(ViewCommandsTest, CopyScreenPutsTheFrontImageOnTheClipboardEvenFromADuringRunRequest)
{
    BringUp();
    Capture(1);
    // Emptied first, so that an image found afterwards can only come from the copy.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(Key(Qt::Key_C, Qt::ControlModifier));
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    // QImage compares unequal when the pixel formats differ, and the clipboard may change the
    // format, so both sides are converted.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32),
              dlg.CanvasObject()->CopyToBitmap().convertToFormat(QImage::Format_RGB32));

    // Sent by another window during a run: the run stops, starts again, then the copy is made.
    QGuiApplication::clipboard()->clear();
    // The run must not end by itself, or the copy request could arrive with nothing to stop and
    // resume.
    config().AcquireUntilStopButton = true;
    ASSERT_TRUE(dlg.PostCommand(cmd::Run));
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
    const int started = Engine().AcquisitionsFinished.load();
    ASSERT_TRUE(dlg.PostCommand(cmd::EditCopyScreen));
    EXPECT_TRUE(WaitUntil([&] { return !QGuiApplication::clipboard()->image().isNull(); }));
    EXPECT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
    // The note to resume has been used up, so a later stop does not start another run.
    EXPECT_EQ(dlg.m_bResumeRun, 0);
    EXPECT_GE(Engine().AcquisitionsFinished.load(), started);
    dlg.OnStop();
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() == 0; }));
}

TEST_F(ViewCommandsTest, PrintToAPdfFileMakesOnePagePerCopyFromANormalWindow)
{
    BringUp();
    Capture(1);
    QTemporaryDir folder;
    const QString pdf = folder.filePath("display.pdf");
    ScriptedPrompts prompts;
    // Takes the place of the print dialog: it directs the output to a PDF file, asks for two
    // copies and accepts by returning true.
    prompts.Print([&](QPrinter& printer) {
        EXPECT_FALSE(dlg.IsFullScreen()); // the window came back first
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setCopyCount(2);
        return true;
    });
    // Set by hand so the test does not depend on the machine having a printer.
    global.m_printerPresent = 1;
    ASSERT_TRUE(dlg.OnCommand(cmd::ViewFullScreen));
    ASSERT_TRUE(dlg.IsFullScreen());
    ASSERT_TRUE(Key(Qt::Key_P, Qt::ControlModifier));
    // Shows that the print step was reached; otherwise the check inside it would have been passed
    // over unnoticed.
    EXPECT_TRUE(prompts.Done());
    EXPECT_FALSE(dlg.IsFullScreen());

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // The checks above need no outside tool. Without this one the test ends as skipped, and the
    // text check further down is not reached either.
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed: the pages are not rendered";
    // 40 dots per inch keeps the images small and is enough to measure a share of colour.
    ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "40", "-png", pdf, folder.filePath("page")}), 0);
    const QStringList pages = QDir(folder.path()).entryList({"page*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 2) << pages.join(",").toStdString();
    // Each page carries the display: a large block of its background colour.
    for (const QString& page : pages) {
        const QImage image(folder.filePath(page));
        ASSERT_FALSE(image.isNull());
        // Less is asked than of the bare canvas, because the page also holds the system name above
        // the display.
        EXPECT_GT(Share(image, config().ScopeBackgroundColor), 0.1) << page.toStdString();
    }
    // The printout names the system above the display.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // This tool is optional: when it is missing, only this check is left out and the test can
    // still pass.
    if (!pdftotext.isEmpty()) {
        QProcess text;
        text.start(pdftotext, {pdf, "-"});
        ASSERT_TRUE(text.waitForFinished(20000));
        EXPECT_TRUE(text.readAllStandardOutput().contains(global.m_boardSystem->GetSystemName().c_str()));
    }
}
