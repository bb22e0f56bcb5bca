/*
 * Runs a bus benchmark step by step under the control of a test. SetUp installs a tick that only
 * the test moves and fills the configuration with recognisable values; OpenBoards then opens the
 * boards, takes a snapshot of the settings and creates the run. After the test has called
 * StartBenchmark and Begin, each Allow releases some transfers, waits for the engine, advances the
 * tick and lets the run look once. That makes rates and times exact although the engine works in
 * the background. The view records what it is told, and Snapshot shows whether the settings were
 * put back.
 */
#pragma once

#include "acquisition/StreamGeometry.h"
#include "core/ChartSeries.h"
#include "platform/Tick.h"
#include "tests/acquisition/RecordingRunFixture.h"
#include "tools/bench/BusBenchmarkRun.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::test {

// Binary mode keeps CR LF as written. A file that cannot be opened gives an empty string.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the busy page would show, recorded.
struct RecordingBenchmarkView : IBusBenchmarkView
{
    void SetProgressRange(int upper) override { range = upper; }
    void SetProgressPos(int pos) override { positions.push_back(pos); }
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void RunEnded() override { ++ended; }
    // -1 means that no range was ever set.
    int range = -1;
    std::vector<int> positions;
    std::vector<std::string> statuses;
    int ended = 0;
};

// A two-board system of test boards whose master completes only the transfers the test allows,
// on a tick that only the test moves; the settings compared before and after a run.
class BusBenchmarkFixture : public RecordingRunFixture
{
protected:
    void SetUp() override
    {
        RecordingRunFixture::SetUp();
        platform::SetTickSource([this] { return tick.load(); });
        // These values differ from those a run sets, for example a sample rate of 250e6 against
        // 1e6, so a setting that is not put back shows up in the Snapshot comparison.
        CConfig& c = Config();
        c.StreamBufferCount = 4;
        c.UpdateInterval_ms = 1000;
        c.SampleRateHz = 250e6;
        c.DebugFlags = 0x11;
        for (int i = 0; i < 2; ++i) {
            c.Boards[i].UseIntClockSource = 0;
            // 10 MHz for the first board and 11 for the second, so that swapped boards are noticed
            // too.
            c.Boards[i].InternalClockMHz = 10.0 + i;
            c.Boards[i].UseIntClkPll = i == 1;
            c.Boards[i].UseDualEdgeSampling = i == 0;
            c.Boards[i].UseDualEdgeSamplingIQ = true;
        }
        c.TransferMethod = 1;
        c.AutoDmaSamplesPerTransfer = 4096;
        c.AutoDmaTransfersPerAcquisition = 7;
        c.AutoDmaWaitTrigger = true;
        c.SetSampleRateFromScale = true;
        c.EnableSamplePacking = true;
        c.AutoDmaMode = 1;
        c.StreamDelay_ms = 5;
    }

    void TearDown() override
    {
        // The run goes first: destroying it stops a running engine, which still needs the boards
        // and the tick. The tick source goes next, because its lambda holds a pointer to this
        // fixture.
        run.reset();
        platform::ResetTickSource();
        RecordingRunFixture::TearDown();
    }

    // Two boards, the master holding after `allowed` transfers; the run's options set.
    void OpenBoards(std::int32_t samples = 1024, std::int32_t transfersPerRun = 5)
    {
        OpenTestBoards(2, 9, 2);
        afterTransfer = [this](int done) {
            if (done >= allowed.load())
                Master().triggered = false;
        };
        // Changes a test makes to these settings before OpenBoards are part of the expected state;
        // later ones are not.
        before = Snapshot();
        run = std::make_unique<CBusBenchmarkRun>(*fake, view, Config());
        run->SamplesPerTransfer = samples;
        run->TransfersPerAcquisition = transfersPerRun;
        run->BytesPerSample = 2;
        run->EnabledChannels = EnabledChannelCount(Config());
        // Has to follow the assignments above, because BytesPerTransfer is worked out from them: 4
        // channels x 1024 samples x 2 bytes = 8192, times 5 transfers = 40960.
        run->BytesPerAcquisition = run->BytesPerTransfer() * transfersPerRun;
    }

    // Lets k more transfers complete, waits until the engine counted them, moves the tick on
    // by one look's interval and lets the run look. False once the run has ended.
    bool Allow(int k) { return Allow(k, *run, [this] { return run->Step(); }); }
    bool Allow(int k, CBusBenchmarkRun& r, const std::function<bool()>& step)
    {
        // A running total over all passes, like transfers, and never reset. It is raised before
        // the trigger is set, or afterTransfer would drop the trigger again at the old limit.
        allowed += k;
        if (Engine().Running.load()) {
            Master().triggered = true;
            // Three ways out: the engine has stopped, the allowed transfers are done and their
            // buffers counted, or the pass is full. The last one matters when k allows more than
            // the pass has left.
            EXPECT_TRUE(WaitUntil([&] {
                const int inPass = transfers.load() - passBase;
                return !Engine().Running.load() ||
                       (transfers.load() >= allowed.load() && Engine().BuffersDone.load() >= inPass) ||
                       inPass >= r.TransfersPerAcquisition;
            }));
            // After the last transfer of a pass the engine stops by itself. Waiting for that keeps
            // the next look from depending on thread timing.
            if (transfers.load() - passBase >= r.TransfersPerAcquisition)
                EXPECT_TRUE(WaitUntil([&] { return !Engine().Running.load(); }));
        }
        // Time moves only after the transfers have been counted, so they all belong to this look.
        tick += CBusBenchmarkRun::kPollInterval_ms;
        const std::size_t calls = fake->calls.size();
        const bool more = step();
        // A start logged during the look means a new pass has begun; its transfers are counted
        // from the current total.
        for (std::size_t i = calls; i < fake->calls.size(); ++i)
            if (fake->calls[i].rfind("start", 0) == 0)
                passBase = transfers.load();
        return more;
    }

    // Steps until the run ends.
    void RunToEnd(int perLook)
    {
        // The bound ends the loop even if the run never finishes, and the check below then fails.
        for (int i = 0; i < 10000 && Allow(perLook); ++i) {
        }
        ASSERT_FALSE(run->Running());
    }

    // The values a run overrides, as compared after it.
    struct Values
    {
        int method;
        bool continuous;
        int mode;
        std::uint32_t samples;
        int transfers;
        bool wait;
        std::uint32_t delay;
        bool fromScale;
        bool packing;
        double rate;
        std::uint32_t debug;
        std::array<std::array<double, 5>, 2> clocks;
        bool operator==(const Values&) const = default;
    };
    static Values Snapshot()
    {
        const CConfig& c = Config();
        // Positional: the order must follow the members of Values.
        Values v{c.TransferMethod, c.EnableContinuousAutoDma, c.AutoDmaMode, c.AutoDmaSamplesPerTransfer,
                 c.AutoDmaTransfersPerAcquisition, c.AutoDmaWaitTrigger, c.StreamDelay_ms, c.SetSampleRateFromScale,
                 c.EnableSamplePacking, c.SampleRateHz, c.DebugFlags, {}};
        for (int i = 0; i < 2; ++i) {
            const CBoardConfig& b = c.Boards[i];
            v.clocks[i] = {double(b.UseIntClockSource), b.InternalClockMHz, double(b.UseIntClkPll),
                           double(b.UseDualEdgeSampling), double(b.UseDualEdgeSamplingIQ)};
        }
        return v;
    }

    // The report files in the benchmark folder (a figure folder is not one).
    std::vector<std::filesystem::path> Reports() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(CGlobal::Instance().m_benchmarkFolder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        // Directory order is unspecified. Sorting puts the .htm report before the .txt report of
        // the same name.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Starts above zero, because a start tick of 0 counts as a capture that has not begun.
    std::atomic<std::uint32_t> tick{100000};
    std::atomic<int> allowed{0};
    int passBase = 0;
    RecordingBenchmarkView view;
    std::unique_ptr<CBusBenchmarkRun> run;
    Values before{};
};

} // namespace korvel::test
