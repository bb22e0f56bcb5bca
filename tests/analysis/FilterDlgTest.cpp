// The Digital Filter tool on the main window of two test boards of a type with an FPGA filter on
// its first channel (37 taps), driven by its command and its controls, and its response chart.
#include "analysis/ui/FilterDlg.h"

#include "acquisition/StateMachine.h"
#include "dsp/FilterResponse.h"
#include "dsp/FirFilter.h"
#include "analysis/ui/FilterChartDlg.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/ChannelConfig.h"
#include "core/Chart.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/Python.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TestBoardFactory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace korvel::test;

namespace {

TEST(FilterResponseTest, LowPassHas500PointsUpTo49Point9PercentPeakingAt0Db)
{
    CFirFilter filter;
    ASSERT_TRUE(filter.Create(CFirFilter::LowPass, 39, 10.0, 20.0, 100.0, CFirFilter::WindowHamming));
    std::vector<CChartPoint> points;
    // The points lie 0.1 % of the sample rate apart, so index 400 is 40.0 % and the last, index
    // 499, is 49.9 %. The second frequency, 20, plays no part in a low pass.
    ComputeFilterResponse(filter.GetTaps(), filter.GetTapCount(), points);
    ASSERT_EQ(points.size(), 500u);
    EXPECT_DOUBLE_EQ(points.front().x, 0.0);
    EXPECT_NEAR(points.back().x, 49.9, 1e-9);
    double peak = -1e9;
    for (const CChartPoint& p : points)
        peak = std::max(peak, p.y);
    EXPECT_DOUBLE_EQ(peak, 0.0);
    EXPECT_LT(points[400].y, -40.0); // 40 % of Fs lies deep in the stop band

    // An all-zero filter has no peak to refer to: its values stay 0.
    const std::vector<double> zeros(11, 0.0);
    // The vector still holds the 500 points of the first filter, so the size check also shows that
    // old points are replaced, not added to.
    ComputeFilterResponse(zeros.data(), 11, points);
    ASSERT_EQ(points.size(), 500u);
    for (const CChartPoint& p : points)
        EXPECT_EQ(p.y, 0.0);
}

TEST(FilterResponseTest, OneTwoFiveRoundingAndTheXAxis)
{
    const struct
    {
        // Values go up to the next 1, 2 or 5 times a power of ten: 2.1 gives 5, 5.1 gives 10 and
        // 0.03 gives 0.05. Exact steps stay, zero stays zero, and a negative value is rounded by
        // its size and keeps its sign.
        double x, rounded;
    } cases[] = {{0.0, 0.0}, {1.0, 1.0},  {1.5, 2.0},   {2.0, 2.0},   {2.1, 5.0},
                 {5.0, 5.0}, {5.1, 10.0}, {0.03, 0.05}, {47.0, 50.0}, {-3.0, -5.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(RoundOneTwoFive(c.x), c.rounded, 1e-12) << c.x;

    const struct
    {
        // The steps must cover the largest value: 23 takes 5 steps of 5, and 7.2 takes 8 steps of
        // 1. Small values may leave space above: 0.5 gets ten steps of 0.1, which end at 1.
        double largest, step;
        int count;
    } axes[] = {{49.9, 5.0, 10}, {0.5, 0.1, 10}, {7.2, 1.0, 8}, {23.0, 5.0, 5}, {1.05, 0.2, 10}};
    for (const auto& a : axes) {
        const FilterChartAxis axis = FilterResponseAxis(a.largest);
        EXPECT_NEAR(axis.step, a.step, 1e-12) << a.largest;
        EXPECT_EQ(axis.count, a.count) << a.largest;
    }
}

// Runs python3 with numpy on a script; its standard output, nullopt when either is missing.
std::optional<std::string> RunNumpy(const std::string& script, const std::filesystem::path& folder)
{
    std::string output;
    // A script that ends with an error gives nullopt as well, so the caller can't tell it from a
    // missing numpy.
    if (!korvel::test::HavePython("numpy") || korvel::test::RunPythonScript(folder, script, &output) != 0)
        return std::nullopt;
    return output;
}

class FilterDlgTest : public SimulatedMainWindowFixture
{
protected:
    FilterDlgTest() : SimulatedMainWindowFixture(1, 2)
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        // Type 9: an FPGA filter on each board's first channel.
        factory.systems[1] = TestBoardFactory::System{.boardType = 9, .boardCount = 2, .channelCount = 2};
        // The simulated boards come from the fixture's own factory, handed out as a pointer to a
        // member, so the fixture must outlive whatever the window opens through it.
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [this] {
            return CGlobal::BoardFactoryPtr(&factory, BoardFactoryDeleter{});
        };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        global.SetBoardParts(std::move(parts));
        CBoardSystem::SetEngineHooks({});
    }
    ~FilterDlgTest() override
    {
        if (dlg)
            dlg->OnExit();
        // The window goes first, while the factory it was opened with still exists; only then are
        // the board parts, whose lambda captures this fixture, taken out of the global object.
        dlg.reset();
        global.SetBoardParts({});
    }

    static void Settle()
    {
        // The condition is never true, so the event loop runs for the full 20 and posted commands
        // and closings get their turn.
        platform::PumpUntil([] { return false; }, 20);
    }
    // An ASSERT in a helper ends only the helper, so a wrong board count is reported but the test
    // goes on.
    void OpenWindow()
    {
        dlg = std::make_unique<CKorvelDsoDlg>();
        dlg->InitDialog();
        ASSERT_EQ(global.m_boardSystem->GetBoardCount(), 2);
    }
    CFilterDlg* OpenTool()
    {
        // The command is posted, not called, so the tool exists only after the event loop has run.
        // The result is null if no tool opened, which callers must check.
        dlg->PostCommand(cmd::ToolsDigitalFilter);
        Settle();
        return dlg->FilterTool();
    }
    static QComboBox* Combo(CFilterDlg& tool, int id) { return tool.Control<QComboBox>(id); }
    static bool On(CFilterDlg& tool, int id) { return tool.Item(id)->isEnabled(); }
    // Hands the command straight to the tool instead of pressing the button widget, so the
    // button's enabled state has to be checked separately with On.
    static void Click(CFilterDlg& tool, int id) { tool.OnCommand(id); }
    static std::vector<std::string> Items(QComboBox* combo)
    {
        std::vector<std::string> items;
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i).toStdString());
        return items;
    }
    // Sets the shown values for a low pass on, software, Hamming.
    static void Enable(CFilterDlg& tool)
    {
        // The box means disabled, so the filter is switched on by clearing it. Setting it first
        // gives a known start, and click then clears it and emits the clicked signal, which
        // setChecked does not.
        tool.Control<QCheckBox>(CFilterDlg::IDC_DISABLE)->setChecked(true);
        tool.Control<QCheckBox>(CFilterDlg::IDC_DISABLE)->click();
    }
    // Names directly in the folder that begin with KVX; rfind from position 0 can match only at
    // the start.
    static std::vector<std::string> KvxFiles(const std::filesystem::path& folder)
    {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind("KVX", 0) == 0)
                files.push_back(e.path().filename().string());
        return files;
    }

    // Declared before the window so that it is destroyed after it.
    TestBoardFactory factory{true};
    std::unique_ptr<CKorvelDsoDlg> dlg;
};

} // namespace

TEST_F(FilterDlgTest, OpensOnceFromItsCommandWithTheChannelsSettings)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isVisible());
    // Two boards of two channels each make four, numbered from 1 in the list although their
    // indices start at 0.
    EXPECT_EQ(Items(Combo(*tool, CFilterDlg::IDC_CHANNEL)),
              (std::vector<std::string>{"Ch 1", "Ch 2", "Ch 3", "Ch 4"}));
    EXPECT_EQ(Items(Combo(*tool, CFilterDlg::IDC_TYPE)),
              (std::vector<std::string>{"Low pass", "High pass", "Band pass", "Band stop"}));
    EXPECT_EQ(Items(Combo(*tool, CFilterDlg::IDC_WINDOW)),
              (std::vector<std::string>{"None", "Bartlett", "Hanning", "Hamming", "Blackman", "Kaiser"}));
    const CChannelConfig& record = *config().GetTrace(0);
    EXPECT_EQ(tool->ItemText(CFilterDlg::IDC_LENGTH), std::to_string(record.FilterLength));
    // Disabled: only the channel, the check box and the buttons are live.
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_MODE));
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_PROPERTIES));
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_APPLY));
    Enable(*tool);
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_MODE));
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_LENGTH));
    // A low pass has one edge, so the second frequency comes alive only with the band types;
    // ripple waits for the Kaiser window.
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_FREQ2));
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_RIPPLE));
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_APPLY));
    Combo(*tool, CFilterDlg::IDC_TYPE)->setCurrentIndex(CFirFilter::BandPass);
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_FREQ2));
    Combo(*tool, CFilterDlg::IDC_WINDOW)->setCurrentIndex(CFirFilter::WindowKaiser);
    // With Kaiser the length is no longer typed in: ripple and width take its place as input.
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_LENGTH));
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_RIPPLE));
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_WIDTH_SPIN));

    // A second command focuses the open one.
    EXPECT_EQ(OpenTool(), tool);
    // Cancel writes nothing and announces the template.
    Click(*tool, platform::IDCANCEL);
    Settle();
    EXPECT_EQ(dlg->FilterTool(), nullptr);
    // Enable cleared the box in the dialog only. Cancel drops that edit, so the stored channel is
    // still disabled.
    EXPECT_TRUE(config().GetTrace(0)->FilterDisabled);
}

TEST_F(FilterDlgTest, HardwareModeOnlyWhereTheBoardsMaskHasTheChannelsBit)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    const struct
    {
        // Channels 0 and 2 are the first of their boards and get two modes, software and hardware.
        // The second channel of each board gets software alone.
        int channel;
        bool hardware;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        Combo(*tool, CFilterDlg::IDC_CHANNEL)->setCurrentIndex(c.channel);
        EXPECT_EQ(tool->ShownChannel(), c.channel);
        EXPECT_EQ(Combo(*tool, CFilterDlg::IDC_MODE)->count(), c.hardware ? 2 : 1) << c.channel;
    }

    // A channel beyond the open boards (settings of a larger system) filters in software only.
    config().ChannelCount = 6;
    // Stored as hardware mode, which the load below must show as software, index 0.
    config().GetTrace(5)->FilterMode = 1;
    // Set directly, because the channel list has entries for the four open channels only.
    tool->Channel = 5;
    // Emptied just before the load, so that the single line expected below belongs to it.
    log.Clear();
    tool->LoadChannelSettings();
    EXPECT_EQ(Items(Combo(*tool, CFilterDlg::IDC_MODE)), (std::vector<std::string>{"Software"}));
    EXPECT_EQ(Combo(*tool, CFilterDlg::IDC_MODE)->currentIndex(), 0);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(FilterDlgTest, ApplyRefusesWhatTheDesignsCannotTakeAndWritesNothing)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    Enable(*tool);
    CChannelConfig& record = *config().GetTrace(0);
    // A copy to compare with, while record is a reference to the live settings and shows whatever
    // Apply writes.
    const CChannelConfig before = record;
    const auto set = [&](int type, const char* length, const char* f1, const char* f2, int mode = 0,
                         int window = 3) {
        // The mode goes first because it changes the window list, which is one entry shorter in
        // hardware mode. Window index 3 is Hamming in both lists.
        Combo(*tool, CFilterDlg::IDC_MODE)->setCurrentIndex(mode);
        Combo(*tool, CFilterDlg::IDC_WINDOW)->setCurrentIndex(window);
        Combo(*tool, CFilterDlg::IDC_TYPE)->setCurrentIndex(type);
        tool->SetItemText(CFilterDlg::IDC_LENGTH, length);
        tool->SetItemText(CFilterDlg::IDC_FREQ1, f1);
        tool->SetItemText(CFilterDlg::IDC_FREQ2, f2);
    };
    // Each row breaks one rule and names the field that must receive the focus. High pass needs an
    // odd length, band stop needs its second frequency above the first, hardware mode takes just
    // the board's 37 taps, and software takes 3 to 8191. The frequency limit excludes 50 itself,
    // and the second frequency is held to it where the type uses it, as in the band pass row.
    const struct
    {
        int type;
        const char* length;
        const char* f1;
        const char* f2;
        int mode;
        std::string message;
        int focus;
    } refused[] = {
        {CFirFilter::HighPass, "40", "10", "20", 0, LoadResString(sid::FilterOddLength),
         CFilterDlg::IDC_LENGTH},
        {CFirFilter::BandStop, "41", "20", "20", 0, LoadResString(sid::FilterFrequencyOrder),
         CFilterDlg::IDC_FREQ2},
        {CFirFilter::LowPass, "39", "10", "20", 1, "Please enter an integer between 37 and 37",
         CFilterDlg::IDC_LENGTH},
        {CFirFilter::LowPass, "37", "60", "20", 0, LoadResString(sid::FilterFrequencyBelowNyquist),
         CFilterDlg::IDC_FREQ1},
        {CFirFilter::LowPass, "37", "50", "20", 0, LoadResString(sid::FilterFrequencyBelowNyquist),
         CFilterDlg::IDC_FREQ1},
        {CFirFilter::BandPass, "37", "10", "55", 0, LoadResString(sid::FilterFrequencyBelowNyquist),
         CFilterDlg::IDC_FREQ2},
        {CFirFilter::LowPass, "2", "10", "20", 0, "Please enter an integer between 3 and 8191",
         CFilterDlg::IDC_LENGTH},
    };
    for (const auto& c : refused) {
        set(c.type, c.length, c.f1, c.f2, c.mode);
        ScriptedPrompts prompts;
        // The answer has to be waiting before Apply is clicked, since the message appears during
        // that call.
        prompts.Answer(platform::IDOK, c.message);
        Click(*tool, CFilterDlg::IDC_APPLY);
        EXPECT_TRUE(prompts.Done()) << c.message;
        EXPECT_EQ(tool->focusWidget(), tool->Item(c.focus)) << c.message;
        // One refused field must stop the whole set: length, type and frequency all keep their
        // stored values, including those that were acceptable.
        EXPECT_EQ(record.FilterLength, before.FilterLength) << c.message;
        EXPECT_EQ(record.FilterType, before.FilterType) << c.message;
        EXPECT_EQ(record.TransFreq1_percentFs, before.TransFreq1_percentFs) << c.message;
        EXPECT_TRUE(record.FilterDisabled);
    }

    // A low pass frequency 2 of 60 is not used; 49.9 % is below the limit.
    set(CFirFilter::LowPass, "37", "49.9", "60");
    Click(*tool, CFilterDlg::IDC_APPLY);
    EXPECT_EQ(record.TransFreq1_percentFs, 49.9);
    EXPECT_FALSE(record.FilterDisabled);

    // High pass takes 41 taps; 37 in hardware mode is the board's count.
    set(CFirFilter::HighPass, "41", "10", "20");
    Click(*tool, CFilterDlg::IDC_APPLY);
    EXPECT_FALSE(record.FilterDisabled);
    EXPECT_EQ(record.FilterType, CFirFilter::HighPass);
    EXPECT_EQ(record.FilterLength, 41);
    // Stored and shown values agree again, so Apply goes off and the focus is found on OK.
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_APPLY));
    EXPECT_EQ(tool->focusWidget(), tool->Item(platform::IDOK));
    set(CFirFilter::LowPass, "37", "10", "20", 1);
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_APPLY));
    // OK applies pending edits by itself: the hardware mode set above reaches the settings without
    // a click on Apply.
    Click(*tool, platform::IDOK);
    Settle();
    EXPECT_EQ(record.FilterMode, 1);
    EXPECT_EQ(record.FilterLength, 37);
    EXPECT_EQ(dlg->FilterTool(), nullptr);
}

TEST_F(FilterDlgTest, HardwareModeDropsKaiserForHamming)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    Enable(*tool);
    Combo(*tool, CFilterDlg::IDC_WINDOW)->setCurrentIndex(CFirFilter::WindowKaiser);
    {
        ScriptedPrompts prompts;
        // The message comes up from within the index change on the next line, so it must be
        // scripted beforehand.
        prompts.Answer(platform::IDOK, "Kaiser window not supported in FPGA mode");
        Combo(*tool, CFilterDlg::IDC_MODE)->setCurrentIndex(1);
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_EQ(Combo(*tool, CFilterDlg::IDC_WINDOW)->currentText().toStdString(), "Hamming");
    // Five entries instead of six: Kaiser is taken out of the list, not merely deselected.
    EXPECT_EQ(Items(Combo(*tool, CFilterDlg::IDC_WINDOW)).size(), 5u);
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_LENGTH));
    // Back in software the list offers Kaiser again, keeping Hamming.
    Combo(*tool, CFilterDlg::IDC_MODE)->setCurrentIndex(0);
    EXPECT_EQ(Items(Combo(*tool, CFilterDlg::IDC_WINDOW)).size(), 6u);
    EXPECT_EQ(Combo(*tool, CFilterDlg::IDC_WINDOW)->currentText().toStdString(), "Hamming");

    // Settings holding Kaiser in hardware mode load showing Hamming, a change to apply.
    config().GetTrace(0)->FilterMode = 1;
    config().GetTrace(0)->FilterWindow = CFirFilter::WindowKaiser;
    tool->LoadChannelSettings();
    EXPECT_EQ(Combo(*tool, CFilterDlg::IDC_MODE)->currentIndex(), 1);
    EXPECT_EQ(Combo(*tool, CFilterDlg::IDC_WINDOW)->currentText().toStdString(), "Hamming");
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_APPLY));
}

TEST_F(FilterDlgTest, SwitchingChannelsWithEditsAsksYesNoOrCancel)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    // The filter is still disabled here and its length field is off, yet an edited length counts
    // as a change to ask about.
    tool->SetItemText(CFilterDlg::IDC_LENGTH, "51");
    {
        ScriptedPrompts prompts;
        // The message names the channel being left, counted from 1, so index 0 appears as Ch 1.
        prompts.Answer(platform::IDCANCEL, FormatResString(sid::ApplyChannelChanges, 1));
        Combo(*tool, CFilterDlg::IDC_CHANNEL)->setCurrentIndex(2);
        EXPECT_TRUE(prompts.Done());
    }
    // Cancel undoes the switch: the list returns to channel 0, the edit stays in its field and
    // nothing is stored.
    EXPECT_EQ(Combo(*tool, CFilterDlg::IDC_CHANNEL)->currentIndex(), 0);
    EXPECT_EQ(tool->ItemText(CFilterDlg::IDC_LENGTH), "51");
    EXPECT_NE(config().GetTrace(0)->FilterLength, 51);
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "Apply changes to Ch 1 configuration?");
        Combo(*tool, CFilterDlg::IDC_CHANNEL)->setCurrentIndex(2);
        EXPECT_TRUE(prompts.Done());
    }
    // Yes stores the edit in the channel being left, and only then does the tool show the new one.
    EXPECT_EQ(config().GetTrace(0)->FilterLength, 51);
    EXPECT_EQ(tool->ShownChannel(), 2);
    EXPECT_EQ(tool->focusWidget(), tool->Item(CFilterDlg::IDC_CHANNEL));
    tool->SetItemText(CFilterDlg::IDC_LENGTH, "61");
    {
        ScriptedPrompts prompts;
        // Index 2 is now the channel being left, hence Ch 3. No drops the edit and still switches.
        prompts.Answer(platform::IDNO, "Apply changes to Ch 3 configuration?");
        Combo(*tool, CFilterDlg::IDC_CHANNEL)->setCurrentIndex(1);
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_NE(config().GetTrace(2)->FilterLength, 61);
    EXPECT_EQ(tool->ShownChannel(), 1);
}

TEST_F(FilterDlgTest, ReopeningTheSystemClosesTheTool)
{
    OpenWindow();
    ASSERT_NE(OpenTool(), nullptr);
    dlg->ReopenSystem();
    Settle();
    // Asked for afresh, because the pointer from before the reopening must not be used any more.
    EXPECT_EQ(dlg->FilterTool(), nullptr);
}

TEST_F(FilterDlgTest, PropertiesChartsTheResponseAndSavesTapsAndBitmap)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    Enable(*tool);
    const std::filesystem::path txt = home.Documents() / "taps.txt";
    // The upper-case extension must still produce a picture, which QImage reads back further down.
    const std::filesystem::path bmp = home.Documents() / "chart.BMP";
    std::filesystem::create_directories(home.Documents());
    int rows = 0;
    QSize picture;
    std::vector<std::string> duringChart;
    {
        ScriptedPrompts prompts;
        // Runs while the chart is open, inside the click on Properties below, and leaves its
        // findings in the locals captured by reference. Each file name is queued just before the
        // save that asks for it, and OK ends the chart.
        prompts.Dialog(CFilterChartDlg::IDD, [&](platform::Dialog& chart) {
            auto* list = chart.Control<QTreeWidget>(CFilterChartDlg::IDC_TAPS);
            rows = list->topLevelItemCount();
            EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "1");
            picture = chart.Control<QLabel>(CFilterChartDlg::IDC_CHART)->pixmap().size();
            // Counted while the chart is shown: one temporary KVX file exists then, and it must be
            // gone once the chart has closed.
            duringChart = KvxFiles(home.Temp());
            prompts.Choose(platform::PromptKind::SaveFile, {txt.string()});
            chart.OnCommand(CFilterChartDlg::IDC_SAVE);
            prompts.Choose(platform::PromptKind::SaveFile, {bmp.string()});
            chart.OnCommand(CFilterChartDlg::IDC_SAVE);
            chart.OnCommand(platform::IDOK);
        });
        Click(*tool, CFilterDlg::IDC_PROPERTIES);
        EXPECT_TRUE(prompts.Done());
        // Each of the two saves opens the file it has written.
        EXPECT_EQ(prompts.OpenedUrls().size(), 2u);
    }
    // Nothing was applied, but Enable leaves the length field alone, so the stored length is also
    // the charted one.
    const int length = config().GetTrace(0)->FilterLength;
    EXPECT_EQ(rows, length);
    EXPECT_EQ(duringChart.size(), 1u);
    EXPECT_TRUE(KvxFiles(home.Temp()).empty());
    // The chart is about 4.5 by 3.5 inches at the chart's resolution; the saved copy reads back so.
    EXPECT_NEAR(picture.width(), 4.5 * CChart::Dpi(), 32);
    EXPECT_EQ(picture.height(), static_cast<int>(3.5 * CChart::Dpi()));
    EXPECT_EQ(QImage(QString::fromStdString(bmp.string())).size(), picture);

    // One line per tap: "%d \t% lf", positive taps with a leading blank.
    CFirFilter filter;
    // The same design as the dialog shows, made again here so that the saved text can be compared
    // with computed taps.
    ASSERT_TRUE(filter.Create(CFirFilter::LowPass, length, 10.0, 20.0, 100.0, CFirFilter::WindowHamming));
    std::ifstream in(txt);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%d \t% f", n + 1, filter.GetTaps()[n]);
        EXPECT_EQ(line, expected);
        ++n;
    }
    EXPECT_EQ(n, length);

    // numpy's |H| of the saved taps, in dB to its peak, at the chart's 500 frequencies.
    const std::optional<std::string> numpy =
        RunNumpy("import numpy as np\n"
                 "h = np.array([float(l.split('\\t')[1]) for l in open('" +
                     txt.string() +
                     "')])\n"
                     "a, f = 0.0, []\n"
                     "while a <= 0.5:\n"
                     "    f.append(a); a += 0.001\n"
                     "H = np.abs(np.exp(-2j * np.pi * np.outer(f, np.arange(len(h)))) @ h)\n"
                     "print(len(f))\n"
                     "for v in H / H.max(): print(repr(float(v)))\n",
                 home.Root());
    // The skip leaves the test at this point; the checks above have already run and still count.
    if (!numpy) {
        GTEST_SKIP() << "python3 with numpy is not available: the |H| check against numpy is skipped";
    }
    std::vector<CChartPoint> points;
    ComputeFilterResponse(filter.GetTaps(), filter.GetTapCount(), points);
    std::istringstream values(*numpy);
    std::size_t count = 0;
    values >> count;
    // The script adds 0.001 over and over, and rounding carries the sum just past 0.5 before a
    // 501st value, so both sides have 500 frequencies. Pairing the values below by position
    // depends on equal counts.
    ASSERT_EQ(count, points.size());
    // Six decimals per tap move |H| by at most length * 5e-7 of a peak of about 1.
    for (const CChartPoint& p : points) {
        double v = 0.0;
        values >> v;
        // The decibels are turned back into a ratio to the peak, -20 dB giving 0.1. The factor 2
        // allows for the error of the peak that numpy divides by; 37 taps would allow 3.7e-5.
        EXPECT_NEAR(std::pow(10.0, p.y / 20.0), v, length * 5e-7 * 2) << p.x;
    }
}

namespace {

// The tool on the main window of two simulated boards, whose captures run through the filters.
class FilterAcquisitionTest : public ToolWindowTest
{
};

// Half the span of channel 0's first record, in volts.
double Amplitude(CCaptureBuffer& capture)
{
    // Returns -1 when the record can't be read, which no real amplitude can be, so the comparisons
    // in the test fail.
    CSampleReader reader(capture);
    const std::uint32_t n = capture.SamplesPerRecord;
    std::vector<std::uint16_t> words(n);
    if (!reader.Open(0, 0, 0, n) || !reader.Read(0, n, words.data()))
        return -1.0;
    const auto [low, high] =
        std::minmax_element(words.begin(), words.end(), [&](std::uint16_t a, std::uint16_t b) {
            // Codes sit above CodeShift low bits in each word, so the words are compared after the
            // shift.
            return (a >> capture.CodeShift) < (b >> capture.CodeShift);
        });
    // From mid-scale to full scale is half the input range. With a 2 V range and 2000 codes for
    // that half, a span of 3200 codes gives 3200 x 1 / 2000 / 2 = 0.8 V.
    const double half = capture.Channels[0].PeakToPeakInputRangeVolts / 2;
    return ((*high >> capture.CodeShift) - (*low >> capture.CodeShift)) * half /
           (capture.FullScaleCode - capture.MidScaleCode) / 2;
}

} // namespace

TEST_F(FilterAcquisitionTest, AfterApplyTheNextCaptureShowsASineScaledByTheTapsGain)
{
    config().AcquireUntilStopButton = true;
    OpenWindow();
    CChannelConfig& channel = *config().GetTrace(0);
    channel.InputRangeId = kRangePm1V;
    channel.SetRangeFromScale = false;
    channel.SimFunction = 0;
    // An amplitude of 0.8 V stays inside the 1 V range, so the peaks are not clipped, and without
    // noise or modulation the span of the codes is the sine's alone.
    channel.SimAmplitudeVolts = 0.8;
    channel.SimNoiseVolts = 0.0;
    channel.SimEnableModulation = false;
    const double rate = config().SampleRateHz;
    ASSERT_GT(rate, 0.0);
    // 17 % of the sample rate: the first side lobe of a 15-tap low pass at 10 % without a window.
    channel.SimFrequencyHz = 0.17 * rate;
    // Frequency and period are separate settings and must describe the same signal.
    channel.SimPeriodSeconds = 1.0 / channel.SimFrequencyHz;
    // Published after the last change above, so that both boards' snapshots hold the new signal.
    for (CBoard* board : {System().GetBoard(0), System().GetBoard(1)})
        board->GetSettings().PublishSnapshot();

    CStateMachine& engine = *System().GetEngine();
    const auto capture = [&] {
        // Counted from before the run, so that acquisitions of an earlier call don't satisfy the
        // wait. Two more must finish before the run is stopped.
        const int finished = engine.AcquisitionsFinished.load();
        dlg->OnRun();
        EXPECT_TRUE(
            platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= finished + 2; }, 5000));
        dlg->OnStop();
        // The display buffer is read only after the engine reports that it no longer runs, so that
        // it isn't changing meanwhile.
        EXPECT_TRUE(platform::PumpUntil([&] { return engine.Running.load() == 0; }, 5000));
        return engine.DisplayBuffers.empty() || !engine.DisplayBuffers[0]
                   ? -1.0
                   : Amplitude(*engine.DisplayBuffers[0]);
    };
    // The simulated input passes this frequency at its own response: the unfiltered amplitude
    // is the reference.
    const double unfiltered = capture();
    // Also catches the -1 of a failed capture.
    ASSERT_GT(unfiltered, 0.1);

    dlg->PostCommand(cmd::ToolsDigitalFilter);
    Settle();
    CFilterDlg* tool = dlg->FilterTool();
    ASSERT_NE(tool, nullptr);
    // One click is enough here because the channel starts out disabled; the check on
    // FilterDisabled after Apply would show if that changed.
    tool->Control<QCheckBox>(CFilterDlg::IDC_DISABLE)->click();
    tool->Control<QComboBox>(CFilterDlg::IDC_WINDOW)->setCurrentIndex(CFirFilter::WindowRectangular);
    tool->SetItemText(CFilterDlg::IDC_LENGTH, "15");
    tool->SetItemText(CFilterDlg::IDC_FREQ1, "10");
    tool->OnCommand(CFilterDlg::IDC_APPLY);
    ASSERT_FALSE(channel.FilterDisabled);

    CFirFilter filter;
    ASSERT_TRUE(filter.Create(CFirFilter::LowPass, 15, 10.0, 20.0, 100.0, CFirFilter::WindowRectangular));
    // The gain is the size of the sum of each tap times a unit vector turned by 0.17 of a
    // revolution per sample, which is the sine's frequency as a part of the sample rate.
    std::complex<double> h = 0;
    for (int i = 0; i < filter.GetTapCount(); ++i)
        h += filter.GetTaps()[i] * std::polar(1.0, -2 * std::numbers::pi * 0.17 * i);
    const double gain = std::abs(h);
    ASSERT_GT(gain, 0.02);
    // With a reference above 0.1 V and a gain below 0.5, a capture that skipped the filter would
    // be off by more than 0.05 V, far outside the tolerance of 0.004. The lower bound keeps the
    // expected sine from vanishing.
    ASSERT_LT(gain, 0.5);

    EXPECT_NEAR(capture(), unfiltered * gain, 0.004);
}

TEST_F(FilterDlgTest, ApplyIsOnOnlyWhileAShownValueDiffers)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    const CChannelConfig& record = *config().GetTrace(0);
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_APPLY));
    tool->SetItemText(CFilterDlg::IDC_LENGTH, std::to_string(record.FilterLength + 2));
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_APPLY));
    // Typing the stored value back counts as no change: the comparison is with the settings, not
    // with a record of edits.
    tool->SetItemText(CFilterDlg::IDC_LENGTH, std::to_string(record.FilterLength));
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_APPLY));
    // Numbers compare within 0.001.
    tool->SetItemText(CFilterDlg::IDC_FREQ1, platform::Format("%.4f", record.TransFreq1_percentFs + 0.0005));
    EXPECT_FALSE(On(*tool, CFilterDlg::IDC_APPLY));
    // 0.002 lies outside the tolerance. The first frequency still differs by 0.0005, so it is the
    // ripple alone that turns Apply on, although its field is disabled.
    tool->SetItemText(CFilterDlg::IDC_RIPPLE, platform::Format("%.4f", record.Ripple_percent + 0.002));
    EXPECT_TRUE(On(*tool, CFilterDlg::IDC_APPLY));
    // Hidden, nothing counts as changed.
    tool->hide();
    EXPECT_FALSE(tool->IsModified());
    tool->show();
    // The edits were kept while the tool was hidden, so showing it makes them count again.
    EXPECT_TRUE(tool->IsModified());
}

TEST_F(FilterDlgTest, PropertiesKeepsTheNyquistLimitAndReportsASaveThatCannotBeWritten)
{
    OpenWindow();
    CFilterDlg* tool = OpenTool();
    ASSERT_NE(tool, nullptr);
    Enable(*tool);
    // The Nyquist limit holds here too.
    tool->SetItemText(CFilterDlg::IDC_FREQ1, "60");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, LoadResString(sid::FilterFrequencyBelowNyquist));
        Click(*tool, CFilterDlg::IDC_PROPERTIES);
        EXPECT_TRUE(prompts.Done());
        // The limit is checked before the chart is made, so no dialog has run.
        EXPECT_TRUE(prompts.DialogsRun().empty());
    }
    tool->SetItemText(CFilterDlg::IDC_FREQ1, "10");
    // The folder is never created, so the file can't be opened for writing.
    const std::string missing = (home.Root() / "no such folder" / "taps.txt").string();
    {
        ScriptedPrompts prompts;
        prompts.Dialog(CFilterChartDlg::IDD, [&](platform::Dialog& chart) {
            prompts.Choose(platform::PromptKind::SaveFile, {missing});
            // Queued after the file name, in the order the save asks: first where to write, then
            // the report that it failed.
            prompts.Answer(platform::IDOK, "Save file " + missing + " failed.");
            chart.OnCommand(CFilterChartDlg::IDC_SAVE);
            // The failed save leaves the chart open, and it is closed with OK as usual.
            chart.OnCommand(platform::IDOK);
        });
        Click(*tool, CFilterDlg::IDC_PROPERTIES);
        EXPECT_TRUE(prompts.Done());
        // A file that was not written must not be opened either.
        EXPECT_TRUE(prompts.OpenedUrls().empty());
    }
    EXPECT_TRUE(KvxFiles(home.Temp()).empty());
}
