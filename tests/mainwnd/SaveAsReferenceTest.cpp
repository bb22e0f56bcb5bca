// The context menu's Save as reference on the main window over a simulated system.
#include "acquisition/StateMachine.h"
#include "analysis/ReferenceChannel.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ReferenceChannelConfig.h"
#include "display/Canvas.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/ReplaceReference.h"
#include "platform/ColorRef.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"

#include <QImage>
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <regex>

using namespace korvel::test;
namespace fs = std::filesystem;

namespace {

// The tests share one path: Acquire finishes a run, Save issues the menu command for a channel and
// a reference slot, Saved lists what reached the disk, and Rows with Columns read a trace back
// from the canvas image. Each test constructs its own dialog, after the constructor here has set
// the configuration, and ends it with OnExit.
class SaveAsReferenceTest : public SimulatedMainWindowFixture
{
protected:
    SaveAsReferenceTest() : SimulatedMainWindowFixture(1, 1)
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        config().AcquireUntilStopButton = false;
        CBoardSystem::SetEngineHooks({});
    }

    // Returns once the engine has stopped, the Run button is enabled again and the first display
    // buffer exists, since a save during a run is refused. An ASSERT in here leaves only this
    // helper, so the test body runs on after a failure.
    void Acquire(CKorvelDsoDlg& dlg)
    {
        ASSERT_EQ(dlg.StartAcquisition(1, 1, 1, 0, 1), 1);
        ASSERT_TRUE(WaitUntil([&] {
            return Engine().Running.load() == 0 && dlg.Item(CFrontPanel::IDC_RUN)->isEnabled() &&
                   !Engine().DisplayBuffers.empty() && Engine().DisplayBuffers[0];
        }));
    }
    void Save(CKorvelDsoDlg& dlg, int channel, int reference)
    {
        // The command id carries only the reference slot; the channel reaches the handler through
        // this global, so it has to be set before OnCommand. The command counts as handled even
        // when the save is refused, which is why refusals also pass through here.
        global.ContextChannel = channel;
        EXPECT_TRUE(dlg.OnCommand(static_cast<int>(cmd::ContextSaveAsReference.At(reference))));
    }
    std::vector<fs::path> Saved() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(global.m_userDataRoot))
            if (entry.path().extension() == ".bin")
                files.push_back(entry.path());
        // Directory iteration has no defined order, so the paths are sorted to make an index such
        // as Saved()[0] repeatable.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Per plot column, the first and last row of that colour; (-1, -1) where it has none.
    static std::vector<std::pair<int, int>> Rows(const QImage& image, const CCanvas::Layout& layout,
                                                 platform::COLORREF colour)
    {
        // Pixels are compared for the exact colour, so a blended edge pixel does not count as part
        // of the trace.
        const QRgb rgb = platform::ColorRefToQColor(colour).rgb();
        std::vector<std::pair<int, int>> rows;
        for (int x = layout.plotLeft; x < layout.plotRight; ++x) {
            std::pair<int, int> span{-1, -1};
            for (int y = layout.plotTop; y < layout.plotBottom; ++y)
                if (image.pixel(x, y) == rgb) {
                    // The first hit fixes the top and each later hit moves the bottom, so hits in
                    // rows 40, 41 and 45 give (40, 45) with the gap included.
                    if (span.first < 0)
                        span.first = y;
                    span.second = y;
                }
            rows.push_back(span);
        }
        return rows;
    }
    static int Columns(const std::vector<std::pair<int, int>>& rows)
    {
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](auto r) { return r.first >= 0; }));
    }
};

} // namespace

TEST_F(SaveAsReferenceTest, ALiveChannelBecomesAReferenceDrawnOnItsTrace)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Acquire(dlg);
    CCanvas& canvas = *dlg.CanvasObject();
    const CCanvas::Layout layout = canvas.GetLayout();
    CChannelConfig& input = *config().GetTrace(0);
    CReferenceChannelConfig& block = config().ReferenceChannels[1];
    block.VoltsPerDivListItem = 2;
    block.VoltsPerDivision = 0.01;
    block.VerticalPosFraction = 0.1;
    std::vector<std::pair<int, int>> live;
    // The vector live keeps the frame that met the condition, so the later comparison uses a trace
    // covering more than half of the plot's columns.
    ASSERT_TRUE(WaitUntil([&] {
        live = Rows(canvas.CopyToBitmap(), layout, input.Color);
        return Columns(live) > layout.plotWidth / 2;
    }));

    Save(dlg, 0, 1);
    const std::vector<fs::path> files = Saved();
    ASSERT_EQ(files.size(), 1u);
    // "<year>.<month>.<day>_<hour>.<minute>.<second>_<system>.<board>.<record>.<channel letter>.bin"
    static const std::regex name(R"(\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d_1\.1\.1\.A\.bin)");
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), name)) << files[0];
    CReferenceChannel& reference = *System().GetReferenceChannel(1);
    ASSERT_TRUE(reference.IsLoaded());
    EXPECT_EQ(reference.GetPath(), files[0].string());
    EXPECT_EQ(reference.SampleCount(), Engine().DisplayBuffers[0]->SamplesPerRecord);
    EXPECT_FALSE(block.Disabled);
    EXPECT_EQ(block.VoltsPerDivListItem, input.VoltsPerDivListItem);
    EXPECT_EQ(block.VoltsPerDivision, input.VoltsPerDivision);
    EXPECT_EQ(block.VerticalPosFraction, 0.5);
    EXPECT_EQ(block.MeterViewVerticalPosFraction, 0.5);

    // With the live trace hidden, the reference lies where it was: the same top and bottom rows,
    // and per column within a row of the live trace's rows there (the two drawings may bin the
    // samples into columns one column apart).
    input.Disabled = true;
    dlg.RefreshDisplay();
    std::vector<std::pair<int, int>> saved;
    ASSERT_TRUE(WaitUntil([&] {
        // Both colours are looked up in one image, so a frame that still holds the live trace, or
        // does not hold the reference yet, is not taken for the result.
        const QImage image = canvas.CopyToBitmap();
        saved = Rows(image, layout, block.Color);
        return Columns(Rows(image, layout, input.Color)) == 0 && Columns(saved) > layout.plotWidth / 2;
    }));
    const auto extent = [](const std::vector<std::pair<int, int>>& rows) {
        // Columns without the trace hold -1 and are skipped below, as -1 would otherwise win the
        // minimum for the top row.
        std::pair<int, int> e{INT_MAX, -1};
        for (const auto& [top, bottom] : rows)
            if (top >= 0)
                e = {std::min(e.first, top), std::max(e.second, bottom)};
        return e;
    };
    EXPECT_NEAR(extent(saved).first, extent(live).first, 1);
    EXPECT_NEAR(extent(saved).second, extent(live).second, 1);
    int compared = 0;
    int outside = 0;
    std::string outliers;
    // The first and last columns are left out because each comparison reads both neighbours.
    // Writing the bound as x + 1 < size keeps it right for an empty vector, where size - 1 would
    // wrap around.
    for (std::size_t x = 1; x + 1 < live.size(); ++x) {
        int top = INT_MAX;
        int bottom = -1;
        for (std::size_t n = x - 1; n <= x + 1; ++n)
            if (live[n].first >= 0) {
                top = std::min(top, live[n].first);
                bottom = std::max(bottom, live[n].second);
            }
        if (bottom < 0 || saved[x].first < 0)
            continue;
        ++compared;
        // With live spans (40, 44), (42, 50) and (45, 52) in the three columns, the saved span may
        // reach from row 39 to row 53.
        if (saved[x].first < top - 1 || saved[x].second > bottom + 1) {
            ++outside;
            outliers += " " + std::to_string(x) + ":" + std::to_string(saved[x].first) + ".." +
                        std::to_string(saved[x].second) + "/" + std::to_string(top) + ".." +
                        std::to_string(bottom);
        }
    }
    // Without enough compared columns the limit on outliers would prove nothing.
    EXPECT_GT(compared, layout.plotWidth / 2);
    // A column at a peak may be binned apart by a row more.
    EXPECT_LE(outside, compared / 100) << outliers;
    dlg.OnExit();
}

TEST_F(SaveAsReferenceTest, AReferenceInUseIsReplacedOnlyOnYesAndKeepsTheFileItRefersTo)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Acquire(dlg);
    Save(dlg, 0, 0);
    ASSERT_EQ(Saved().size(), 1u);
    const fs::path first = Saved()[0];
    CReferenceChannel& reference = *System().GetReferenceChannel(0);

    ScriptedPrompts prompts;
    prompts.Answer(platform::IDNO, "Reference R is already is use.\nDo you want to replace it?");
    Save(dlg, 0, 0);
    EXPECT_EQ(Saved().size(), 1u); // nothing written
    EXPECT_EQ(reference.GetPath(), first.string());

    // Yes: a new file, numbered when the second is the same, so the first stays as it was.
    const auto before = fs::file_size(first);
    prompts.Answer(platform::IDYES, "Reference R");
    Save(dlg, 0, 0);
    ASSERT_EQ(Saved().size(), 2u);
    EXPECT_NE(reference.GetPath(), first.string());
    EXPECT_TRUE(reference.IsLoaded());
    EXPECT_EQ(fs::file_size(first), before);
    EXPECT_TRUE(prompts.Done());

    // An export that fails (the disk full) leaves nothing behind and the reference as it was.
    const std::string current = reference.GetPath();
    {
        // The limit ends with this block, so it covers the failing save alone. Two answers are
        // queued because the question about replacing comes before the export that fails.
        FileSizeLimit full(1000);
        prompts.Answer(platform::IDYES, "Reference R");
        prompts.Answer(platform::IDOK, "Export record failed");
        log.Clear();
        Save(dlg, 0, 0);
    }
    EXPECT_TRUE(log.Has("[242] Export record failed")) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(Saved().size(), 2u);
    EXPECT_EQ(reference.GetPath(), current);
    EXPECT_TRUE(reference.IsLoaded());
    EXPECT_TRUE(prompts.Done());
    dlg.OnExit();
}

TEST_F(SaveAsReferenceTest, AProductGetsAnXInItsNameAndRefusalsAreLogged)
{
    config().SetDefaults(1, 1, 2, 0);
    config().MathChannels[0].Disabled = false;
    config().MathChannels[0].OperationId = 2; // 1 * 2
    config().MathChannels[0].Term1Id = 0;
    config().MathChannels[0].Term2Id = 1;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Acquire(dlg);
    // Index 64 selects the first math channel. Its terms are stored zero-based as 0 and 1, and the
    // file name shows them as 1 and 2.
    Save(dlg, 64, 1);
    const std::vector<fs::path> files = Saved();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().ends_with(".1 x 2.bin")) << files[0];
    EXPECT_TRUE(System().GetReferenceChannel(1)->IsLoaded());

    // A reference's own trace, a board without a display buffer and a run are refused with their
    // lines, writing nothing.
    log.Clear();
    Save(dlg, 72, 0);
    EXPECT_TRUE(log.Has("[367] Invalid channel index"));
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Save as reference failed error 240");
        // With two inputs to a board, channel 5 falls on board index 5 / 2 = 2, the zero-based
        // number in the log line.
        Save(dlg, 5, 0); // board 3 of a one-board system
        EXPECT_TRUE(log.Has("[240] Invalid board 2 max 1")) << ::testing::PrintToString(log.Lines());
    }
    // The run must last until OnStop, otherwise it could finish before the save is tried.
    config().AcquireUntilStopButton = true;
    dlg.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
    Save(dlg, 0, 0);
    EXPECT_TRUE(log.Has("[238] Illegal state for save channel as reference -- running 1 displayed 1"))
        << ::testing::PrintToString(log.Lines());
    dlg.OnStop();
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() == 0; }));
    // The one file is the product saved at the start, so none of the three refusals wrote
    // anything.
    EXPECT_EQ(Saved().size(), 1u);
    EXPECT_FALSE(System().GetReferenceChannel(0)->IsLoaded());
    dlg.OnExit();
}

TEST_F(SaveAsReferenceTest, AFileThatDoesNotLoadBringsThePreviousWaveformBack)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    Acquire(dlg);
    Save(dlg, 0, 0);
    CReferenceChannel& reference = *System().GetReferenceChannel(0);
    CReferenceChannelConfig& block = config().ReferenceChannels[0];
    const std::string kept = reference.GetPath();
    const std::uint32_t samples = reference.SampleCount();
    ASSERT_TRUE(reference.IsLoaded());

    const fs::path broken = global.m_userDataRoot / "broken.bin";
    // The stream is a temporary, destroyed and so flushed and closed at the end of this statement,
    // before the load opens the file.
    std::ofstream(broken) << "[KorvelData]\nnot a record\n";
    // The result tells of the load and not of the channel's state: it is false here, where the old
    // waveform comes back, and false below, where there was none.
    EXPECT_FALSE(LoadReplacingReference(reference, block, broken.string()));
    EXPECT_TRUE(reference.IsLoaded());
    EXPECT_EQ(reference.GetPath(), kept);
    EXPECT_EQ(block.Path, kept);
    EXPECT_EQ(reference.SampleCount(), samples);
    EXPECT_FALSE(block.Disabled);

    // Without a waveform before, the channel stays empty and its settings as they were.
    CReferenceChannel& empty = *System().GetReferenceChannel(1);
    CReferenceChannelConfig& unused = config().ReferenceChannels[1];
    EXPECT_FALSE(LoadReplacingReference(empty, unused, broken.string()));
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_TRUE(unused.Path.empty());
    dlg.OnExit();
}
