/*
 * Drives the display settings sheet the way a user would and checks what reaches the
 * configuration. Most tests open the main window, post a command, let the event loop settle, edit
 * controls on one of three pages and press Apply, OK or Cancel. They then compare the shared
 * configuration, the change bits of the last apply and whether the window still has a sheet. A new
 * FFT length also reopens the system and closes the sheet, so those tests read the sheet before
 * pumping events and fetch it again afterwards. The last test builds the sheet without a main
 * window, on a channel layout with gaps.
 */
#include "display/ui/ViewPropSheet.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

using namespace korvel::test;

namespace {

using Scope = CScopePage;
using Spectrum = CSpectrumPage;
using Meter = CMeterPage;

// The colour the scripted picker returns. Checks that a cancelled colour was not stored compare
// against it, so it must differ from the configured defaults.
constexpr platform::COLORREF kPicked = 0x123456;

// The display settings sheet on the main window with two simulated boards of two channels.
class ViewPropSheetTest : public ToolWindowTest
{
protected:
    CViewPropSheet* OpenSheet(cmd::Id id = cmd::ConfigureView)
    {
        // The command is only posted, so the sheet exists once Settle has run the queue. The
        // returned pointer is good until the sheet closes; after that the window reports null.
        dlg->PostCommand(id);
        Settle();
        return dlg->ViewPropSheet();
    }
    static void Type(platform::PropertyPage& page, int id, const char* text)
    {
        // setText replaces the whole entry and emits textChanged but not textEdited, so a handler
        // on textEdited alone would miss these edits.
        page.Control<QLineEdit>(id)->setText(QString::fromUtf8(text));
    }
    static bool ApplyEnabled(CViewPropSheet& sheet)
    {
        return sheet.Item(platform::ID_APPLY_NOW)->isEnabled();
    }
    static std::string Shown(CViewPropSheet& sheet)
    {
        return sheet.SpectrumPage().ItemText(Spectrum::IDC_MAX_ENTRIES);
    }
    static platform::SpinButton& EntriesSpin(CViewPropSheet& sheet)
    {
        return *sheet.SpectrumPage().Control<platform::SpinButton>(Spectrum::IDC_MAX_ENTRIES_SPIN);
    }

    // Answers and colours must be queued here before the click that asks for them.
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(ViewPropSheetTest, OpensOnThePageOfTheViewAndARepeatTurnsTheOpenSheet)
{
    OpenWindow();
    // The view mode is also the page index: 0 is the oscilloscope, 1 the spectrum, 2 the
    // voltmeter.
    config().ViewMode = 1;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle().toStdString(), "Configure View");
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_EQ(sheet->GetPage(0)->Caption(), "Oscilloscope");
    EXPECT_EQ(sheet->GetPage(2)->Caption(), "Voltmeter");
    EXPECT_FALSE(ApplyEnabled(*sheet));
    EXPECT_EQ(Shown(*sheet), "8 K");

    // The context menu's row reaches the same sheet, turned to the current view.
    config().ViewMode = 2;
    // Comparing pointers proves that the open sheet was reused and not replaced by a second one.
    EXPECT_EQ(OpenSheet(cmd::ContextConfigureView), sheet);
    EXPECT_EQ(sheet->GetActiveIndex(), 2);

    sheet->Click(platform::IDCANCEL);
    Settle();
    EXPECT_EQ(dlg->ViewPropSheet(), nullptr);
}

TEST_F(ViewPropSheetTest, HelpOpensThePageOfTheActivePage)
{
    OpenWindow();
    config().ViewMode = 1;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    const std::filesystem::path saved = global.m_helpFile;
    global.m_helpFile = home.Root() / "ResENU.help/";
    std::filesystem::create_directories(global.m_helpFile);
    // The temporary stream closes at the end of this statement, so the page is on disk before F1
    // is sent.
    std::ofstream(global.m_helpFile / "131285.html") << "<html></html>";
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(sheet, &f1);
    // sendEvent returns after the key was handled, so the path can go back now. It is restored
    // ahead of the ASSERT, which leaves the test on failure and would otherwise leak the temporary
    // path into later tests.
    global.m_helpFile = saved;
    ASSERT_EQ(prompts.OpenedUrls().size(), 1u);
    EXPECT_EQ(prompts.OpenedUrls()[0], "file://" + (home.Root() / "ResENU.help/131285.html").string());
}

TEST_F(ViewPropSheetTest, ApplyActsOnTheActivePageAloneAndThePendingPageKeepsItsMark)
{
    OpenWindow();
    config().ViewMode = 0;
    const platform::COLORREF scopeBackground = config().ScopeBackgroundColor;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);

    prompts.ChooseColor(kPicked);
    sheet->ScopePage().Click(Scope::IDC_BACKGROUND);
    EXPECT_TRUE(sheet->ScopePage().IsModified());
    EXPECT_TRUE(ApplyEnabled(*sheet));

    // Turning the page leaves the scope colour pending: it is neither applied nor dropped.
    ASSERT_TRUE(sheet->SetActivePage(1));
    Type(sheet->SpectrumPage(), Spectrum::IDC_AVERAGE, "4");
    EXPECT_TRUE(sheet->SpectrumPage().IsModified());
    sheet->Click(platform::ID_APPLY_NOW);
    // The averaging count is stored but raises no change bit, so zero here does not mean that
    // nothing was applied.
    EXPECT_EQ(sheet->LastChangeBits, 0u);
    EXPECT_EQ(config().FFTRecordsToAverage, 4);
    EXPECT_EQ(config().ScopeBackgroundColor, scopeBackground);
    EXPECT_FALSE(sheet->SpectrumPage().IsModified());
    EXPECT_TRUE(sheet->ScopePage().IsModified());
    // Apply stays enabled while some page is still modified, here the scope page, even though the
    // active page is clean.
    EXPECT_TRUE(ApplyEnabled(*sheet));
    // The pointer is used unchecked, so this loop needs a channel behind each entry below the
    // trigger engine traces. A layout with one channel per board has gaps there.
    for (int trace = 0; trace < CConfig::kFirstTriggerEngineTrace; ++trace)
        EXPECT_EQ(config().GetTrace(trace)->RecordsToAverage, 4) << trace;

    ASSERT_TRUE(sheet->SetActivePage(0));
    sheet->Click(platform::ID_APPLY_NOW);
    EXPECT_EQ(sheet->LastChangeBits, std::uint32_t{CViewPage::kColorsChanged});
    EXPECT_EQ(config().ScopeBackgroundColor, kPicked);
    EXPECT_FALSE(ApplyEnabled(*sheet));
}

TEST_F(ViewPropSheetTest, ExpansionPointIsCheckedAndKeepsItsPercentThroughAReopen)
{
    OpenWindow();
    config().ViewMode = 0;
    config().ScopeExpansionPosFraction = 0.5;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    Scope& scope = sheet->ScopePage();
    EXPECT_EQ(scope.ItemText(Scope::IDC_EXPANSION), "50");

    // Apply and OK must both refuse 101: the prompt appears, the stored fraction stays 0.5 and OK
    // leaves the sheet open.
    for (int button : {platform::ID_APPLY_NOW, platform::IDOK}) {
        Type(scope, Scope::IDC_EXPANSION, "101");
        prompts.Answer(platform::IDOK, "between 0 and 100");
        sheet->Click(button);
        EXPECT_TRUE(prompts.Done()) << button;
        EXPECT_EQ(config().ScopeExpansionPosFraction, 0.5) << button;
        EXPECT_EQ(dlg->ViewPropSheet(), sheet) << button;
    }

    // 29 is a telling value: 0.29 * 100 in double arithmetic is just below 29, so a reopen that
    // truncated instead of rounding would show 28.
    Type(scope, Scope::IDC_EXPANSION, "29");
    sheet->Click(platform::IDOK);
    Settle();
    EXPECT_EQ(dlg->ViewPropSheet(), nullptr);
    EXPECT_DOUBLE_EQ(config().ScopeExpansionPosFraction, 0.29);
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->ScopePage().ItemText(Scope::IDC_EXPANSION), "29");
    EXPECT_FALSE(sheet->ScopePage().IsModified());
}

TEST_F(ViewPropSheetTest, MaximumEntriesStepThroughPowersOfTwoAndStopAt512And4M)
{
    OpenWindow();
    config().ViewMode = 1;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    platform::SpinButton& spin = EntriesSpin(*sheet);
    // Each row continues from where the previous one stopped, beginning at 8192. From 512,
    // thirteen doublings give 4194304; three halvings then give 524288 and nine more give 1024.
    // The rows must stay in this order.
    const struct
    {
        int steps;
        std::int32_t entries;
        const char* text;
    } cases[] = {{-1, 4096, "4 K"},    {-3, 512, "512"},      {-1, 512, "512"}, {+13, 4194304, "4 M"},
                 {+1, 4194304, "4 M"}, {-3, 524288, "512 K"}, {-9, 1024, "1 K"}};
    for (const auto& c : cases) {
        // One step at a time, since each step doubles or halves the value and the limits have to
        // hold at each of them.
        for (int k = 0; k < std::abs(c.steps); ++k)
            spin.Step(c.steps > 0 ? 1 : -1);
        EXPECT_EQ(sheet->SpectrumPage().MaxEntries, c.entries) << c.text;
        EXPECT_EQ(Shown(*sheet), c.text);
    }
    EXPECT_TRUE(sheet->SpectrumPage().IsModified());
    spin.Step(+3); // back to 8192: nothing differs any more
    EXPECT_FALSE(sheet->SpectrumPage().IsModified());
}

TEST_F(ViewPropSheetTest, NewFftLengthWithAColourSendsBitsFiveAndTheReopenClosesTheSheet)
{
    OpenWindow();
    config().ViewMode = 1;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    prompts.ChooseColor(kPicked);
    sheet->SpectrumPage().Click(Spectrum::IDC_FOREGROUND);
    EntriesSpin(*sheet).Step(+1);
    sheet->Click(platform::ID_APPLY_NOW);
    // Five combines the colour bit and the FFT length bit in one apply. It is read before Settle
    // because the sheet is gone afterwards and the pointer with it.
    EXPECT_EQ(sheet->LastChangeBits, 5u);
    EXPECT_EQ(config().SpectrumGraticuleColor, kPicked);
    EXPECT_EQ(config().FFTMaxEntries, 16384);
    // The reopen brings the open tools up to date and closes the sheet, once its apply is over.
    Settle();
    EXPECT_EQ(dlg->ViewPropSheet(), nullptr);
    EXPECT_EQ(System().GetBoardCount(), 2);
    EXPECT_EQ(config().FFTMaxEntries, 16384);
    for (int channel = 0; channel < config().ChannelCount; ++channel)
        EXPECT_EQ(config().GetTrace(channel)->FFTMaxEntries, 16384) << channel;

    // OK goes on after its apply reopened the system; the sheet closes once.
    sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    // The new sheet starts from the applied 16384, so one step up gives 32768.
    EntriesSpin(*sheet).Step(+1);
    sheet->Click(platform::IDOK);
    Settle();
    EXPECT_EQ(dlg->ViewPropSheet(), nullptr);
    EXPECT_EQ(config().FFTMaxEntries, 32768);
}

TEST_F(ViewPropSheetTest, NewFftLengthDuringARunStopsReopensAndResumes)
{
    config().AcquireUntilStopButton = true;
    OpenWindow();
    config().ViewMode = 1;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    dlg->OnRun();
    // Waits for a finished acquisition so that the new length arrives in the middle of a live run,
    // not before it has begun.
    ASSERT_TRUE(
        platform::PumpUntil([&] { return System().GetEngine()->AcquisitionsFinished.load() >= 1; }, 5000));
    EntriesSpin(*sheet).Step(-1);
    sheet->Click(platform::ID_APPLY_NOW);
    EXPECT_EQ(sheet->LastChangeBits, std::uint32_t{CViewPage::kFftLengthChanged});
    // Both conditions are needed: the run may still count as running before the reopen stops it,
    // so the closed sheet shows that the reopen has happened.
    ASSERT_TRUE(
        platform::PumpUntil([&] { return !dlg->ViewPropSheet() && dlg->IsAcquisitionRunning(); }, 5000));
    EXPECT_EQ(config().FFTMaxEntries, 4096);
    dlg->OnStop();
    ASSERT_TRUE(platform::PumpUntil([&] { return !dlg->IsAcquisitionRunning(); }, 5000));
}

TEST_F(ViewPropSheetTest, ScopeBitsFollowWhatChangedAndPersistenceControlsFollowTheStyle)
{
    OpenWindow();
    config().ViewMode = 0;
    // Known starting values, because the change bits report differences: with sinc already on, the
    // click below would switch it off.
    config().DisplayStyle = 0;
    config().PersistForever = false;
    config().EnableSincInterpolation = false;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    Scope& scope = sheet->ScopePage();
    const auto on = [&](int id) { return scope.Item(id)->isEnabled(); };
    EXPECT_FALSE(on(Scope::IDC_INFINITE));
    EXPECT_FALSE(on(Scope::IDC_PERIOD));
    EXPECT_FALSE(on(Scope::IDC_PERIOD_LABEL));

    scope.Control<QComboBox>(Scope::IDC_DISPLAY_STYLE)->setCurrentIndex(1); // "Accumulate"
    EXPECT_TRUE(on(Scope::IDC_INFINITE));
    EXPECT_TRUE(on(Scope::IDC_PERIOD));
    EXPECT_TRUE(on(Scope::IDC_PERIOD_LABEL));
    // Infinite persistence makes the period meaningless, so its controls go grey, while the check
    // box stays enabled to allow the way back.
    scope.Control<QCheckBox>(Scope::IDC_INFINITE)->click();
    EXPECT_FALSE(on(Scope::IDC_PERIOD));
    EXPECT_FALSE(on(Scope::IDC_PERIOD_SPIN));
    EXPECT_TRUE(on(Scope::IDC_INFINITE));
    scope.Control<QCheckBox>(Scope::IDC_SINC)->click();
    sheet->Click(platform::ID_APPLY_NOW);
    // The style and the infinite flag share the persistence bit, so three edits give two bits.
    EXPECT_EQ(sheet->LastChangeBits, std::uint32_t{CViewPage::kPersistenceChanged | CViewPage::kSincChanged});
    EXPECT_EQ(config().DisplayStyle, 1);
    EXPECT_TRUE(config().PersistForever);
    EXPECT_TRUE(config().EnableSincInterpolation);

    // The graticule style counts as a colour change on the scope page.
    scope.Control<QComboBox>(Scope::IDC_GRATICULE_STYLE)->setCurrentIndex(3);
    EXPECT_TRUE(scope.IsModified());
    sheet->Click(platform::ID_APPLY_NOW);
    EXPECT_EQ(sheet->LastChangeBits, std::uint32_t{CViewPage::kColorsChanged});
    EXPECT_EQ(config().ScopeGraticuleStyle, 3);
}

TEST_F(ViewPropSheetTest, CancelAfterApplyKeepsWhatApplyStoredAlsoInTheSavedSettings)
{
    OpenWindow();
    config().ViewMode = 2;
    config().MeterUpdateTime_ms = 100;
    CViewPropSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    Meter& meter = sheet->MeterPage();
    Type(meter, Meter::IDC_ACCUMULATE_TIME, "250");
    meter.Control<QComboBox>(Meter::IDC_HIGHLIGHTED)->setCurrentIndex(3); // "RMS"
    sheet->Click(platform::ID_APPLY_NOW);
    // These edits come after the apply and are what Cancel has to drop: 250 must survive and 500
    // must not.
    Type(meter, Meter::IDC_ACCUMULATE_TIME, "500");
    prompts.ChooseColor(kPicked);
    meter.Click(Meter::IDC_TEXT);
    EXPECT_TRUE(ApplyEnabled(*sheet));
    sheet->Click(platform::IDCANCEL);
    Settle();
    EXPECT_EQ(dlg->ViewPropSheet(), nullptr);
    EXPECT_EQ(config().MeterUpdateTime_ms, 250u);
    EXPECT_EQ(config().MeterType, 3);
    EXPECT_NE(config().MeterCursorColor, kPicked);

    // What the program writes at exit.
    const auto file = global.m_userDataRoot / "ViewSheet.ini";
    ASSERT_TRUE(config().Save(file));
    CConfig saved = config();
    // Clears the copied values first, so that 250 and 3 can only come from the file.
    saved.MeterUpdateTime_ms = 0;
    saved.MeterType = 0;
    ASSERT_TRUE(saved.Load(file));
    EXPECT_EQ(saved.MeterUpdateTime_ms, 250u);
    EXPECT_EQ(saved.MeterType, 3);
    EXPECT_NE(saved.MeterCursorColor, kPicked);
}

TEST(ViewPropSheetChannels, FftValuesReachEveryChannelAndPassOverEntriesWithoutOne)
{
    korvel::test::ProgramFoldersScope folders;
    TempHome home;
    CGlobal& global = CGlobal::Instance();
    global.InitPaths();
    global.Initialize();
    CConfig& config = CConfig::Instance();
    config = CConfig();
    config.SetDefaults(1, 32, 1, 0); // one channel per board: entries 32..63 have no channel
    config.RebuildTraceTable();
    // Makes sure the table really has a gap; without one the test would not show that empty
    // entries are passed over.
    ASSERT_EQ(config.GetTrace(40), nullptr);
    {
        CViewPropSheet sheet(sid::ConfigureView, nullptr, 1);
        // Called by hand since no window opens the sheet here; the pages' controls are used right
        // after it.
        sheet.InitDialog();
        sheet.SpectrumPage().Control<QLineEdit>(Spectrum::IDC_AVERAGE)->setText("7");
        sheet.SpectrumPage().Control<QComboBox>(Spectrum::IDC_WINDOW)->setCurrentIndex(2); // "Hanning"
        sheet.SpectrumPage().Control<platform::SpinButton>(Spectrum::IDC_MAX_ENTRIES_SPIN)->Step(1);
        ASSERT_TRUE(sheet.ApplyActivePage());
        // Averaging and the window function change too, yet only the FFT length raises a bit.
        EXPECT_EQ(sheet.LastChangeBits, std::uint32_t{CViewPage::kFftLengthChanged});
    }
    EXPECT_EQ(config.FFTWindowListItem, 2);
    // The list position and the window id are different numbers: entry 2 of the list stores id 1,
    // and the channels receive the id.
    EXPECT_EQ(config.FFTWindowId, 1);
    int channels = 0;
    for (int trace = 0; trace < CConfig::kFirstTriggerEngineTrace; ++trace)
        if (const CChannelConfig* channel = config.GetTrace(trace)) {
            EXPECT_EQ(channel->RecordsToAverage, 7) << trace;
            EXPECT_EQ(channel->FFTMaxEntries, 16384) << trace;
            EXPECT_EQ(channel->FFTWindowId, 1) << trace;
            ++channels;
        }
    // The count shows that the loop did not pass by skipping everything: 32 board channels plus
    // the math and reference channels were checked.
    EXPECT_EQ(channels, 32 + CConfig::kMaxMathChannels + CConfig::kMaxReferenceChannels);
    // The configuration is shared by the whole process, so the layout of this test must not stay
    // behind for the next one.
    config = CConfig();
}
