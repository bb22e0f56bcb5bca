#pragma once

#include "acquisition/BoardSystemEngine.h"
#include "acquisition/IRecordingHost.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "core/BoardConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Event.h"
#include "platform/Messages.h"
#include "platform/SystemMemory.h"
#include "resources/CommandIds.h"
#include "sim/SimBoardFactory.h"
#include "tests/acquisition/PluginTestFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingFrameTarget.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoardFactory.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

// Prompts answered as scripted, each seen with the transfer method in force when it showed.
class SnapshotPrompts : public ScriptedPrompts
{
public:
    platform::PromptAnswer Ask(const platform::Prompt& prompt) override
    {
        methods.push_back(CConfig::Instance().TransferMethod);
        return ScriptedPrompts::Ask(prompt);
    }
    std::vector<int> methods;
};

// The main window as a recording run sees it, recorded: the dialog and wizard answer as told,
// runs start and stop the engine as the window does, the progress window is a set of fields
// and cancels when cancelWhen says so, and sleeps are short waits that serve the send queue.
class FakeRecordingHost : public IRecordingHost
{
public:
    explicit FakeRecordingHost(CBoardSystem& system) : m_system(system) {}

    bool RunAcquireToFileDialog(std::string& name) override
    {
        calls.push_back("dialog");
        name = fileName;
        return dialogAnswer;
    }
    bool RunStreamWizard(StreamWizard kind, bool quickStart, StreamWizardResult& result) override
    {
        calls.push_back(kind == StreamWizard::StreamToDisk ? "disk wizard" : "memory wizard");
        quickStarted = quickStart;
        result = wizard;
        result.fileName = fileName;
        return wizardAnswer;
    }
    int StartAcquisition(int records, int transfers, int count, int save, int yield) override
    {
        calls.push_back("start " + std::to_string(records) + " " + std::to_string(transfers) + " " +
                        std::to_string(count) + " " + std::to_string(save) + " " + std::to_string(yield));
        methodAtStart = CConfig::Instance().TransferMethod;
        if (failStart)
            return 0;
        for (int i = 0; i < m_system.GetBoardCount(); ++i)
            m_system.GetBoard(i)->PrepareRun();
        return m_system.GetEngine()->Start(records, transfers, count, save != 0, yield != 0) ? 1 : 0;
    }
    void StopAcquisition() override
    {
        calls.push_back("stop");
        m_system.GetEngine()->Stop(cmd::Stop, 0);
    }
    void ReapplySettings() override
    {
        calls.push_back("reapply");
        // What the window copies into every board's record.
        const CConfig& config = CConfig::Instance();
        for (int i = 0; i < m_system.GetBoardCount(); ++i)
            if (CBoardConfig* record = m_system.GetBoard(i)->GetSettings().m_boardRecord) {
                record->SamplesPerRecord = config.SamplesPerRecord;
                record->RecordsPerCapture = config.RecordsPerCapture;
            }
    }
    bool OverflowSeen() const override { return overflow; }
    void StartCanvasTimers() override { calls.push_back("timers"); }
    void ShowProgress(const std::string& title, int bars, bool) override
    {
        calls.push_back("progress " + title + " " + std::to_string(bars));
        cancelled = false;
        texts.assign(static_cast<std::size_t>(bars), {});
        uppers.assign(static_cast<std::size_t>(bars), 0);
    }
    void SetProgressRange(int bar, int upper) override { At(uppers, bar) = upper; }
    void SetProgressPos(int bar, int pos) override
    {
        if (bar == 0)
            positions.push_back(pos);
    }
    void SetProgressText(int bar, const std::string& text) override { At(texts, bar) = text; }
    void PumpProgress() override
    {
        platform::PumpMessages();
        if (cancelWhen && cancelWhen())
            cancelled = true;
    }
    bool ProgressCancelled() const override { return cancelled; }
    void HideProgress() override
    {
        calls.push_back("hide");
        if (onHide)
            onHide();
    }
    void Sleep(std::uint32_t ms) override
    {
        platform::Event never;
        platform::WaitServing(never, std::min<std::uint32_t>(ms, 20));
    }
    bool BrowseCaptureFile(const std::string& path, std::int64_t records, std::int64_t acquisitions) override
    {
        browsed.push_back(path + " " + std::to_string(records) + " " + std::to_string(acquisitions));
        return true;
    }

    bool Called(const std::string& what) const
    {
        return std::find(calls.begin(), calls.end(), what) != calls.end();
    }

    std::string fileName = "run";
    bool dialogAnswer = true;
    bool wizardAnswer = true;
    StreamWizardResult wizard;
    bool failStart = false;
    bool overflow = false;
    std::function<bool()> cancelWhen;
    std::function<void()> onHide;
    bool cancelled = false;
    bool quickStarted = false;
    int methodAtStart = -1;
    std::vector<std::string> calls;
    std::vector<int> positions;
    std::vector<std::string> texts;
    std::vector<int> uppers;
    std::vector<std::string> browsed;

private:
    template <class T> static T& At(std::vector<T>& v, int i)
    {
        if (static_cast<std::size_t>(i) >= v.size())
            v.resize(static_cast<std::size_t>(i) + 1);
        return v[static_cast<std::size_t>(i)];
    }
    CBoardSystem& m_system;
};

// The program's board system with its engine over test boards (real transfers, steered through
// each TestBoard) or simulated boards, a recording display, a temporary home whose documents
// folder is the user data folder, and the fake host. Settings are restored afterwards.
class RecordingRunFixture : public PluginFixture
{
protected:
    void SetUp() override
    {
        CGlobal& global = CGlobal::Instance();
        CConfig::Instance() = CConfig();
        global.BuildValueTables();
        m_savedTemp = global.m_tempFolder;
        m_savedUserData = global.m_userDataRoot;
        m_savedBenchmark = global.m_benchmarkFolder;
        global.m_tempFolder = home.Temp() / "KorvelDSO/";
        std::filesystem::create_directories(global.m_tempFolder);
        global.m_userDataRoot = home.Root() / "data/";
        global.m_benchmarkFolder = home.Root() / "data/Benchmark";
        std::filesystem::create_directories(global.m_benchmarkFolder);
        if (!global.WM_DSO_ACQUIRE_STOPPED)
            global.WM_DSO_ACQUIRE_STOPPED = platform::RegisterWindowMessage(CGlobal::kMessageNames[0]);
        m_window = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
            if (msg == CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED)
                stopped.push_back(w);
            return std::intptr_t(0);
        });
        canvas.SetParentWindow(m_window);
    }

    void TearDown() override
    {
        CGlobal& global = CGlobal::Instance();
        fake.reset();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        // Stream rings keep their memory for the next ring of the same size: the next test's
        // rings start on fresh pages, not on the samples this one left.
        platform::ReleaseKeptBlocks();
        global.SetBoardParts({});
        CBoardSystem::SetEngineHooks({});
        CSimBoardFactory::SetOpenBoardLookup(nullptr);
        platform::DestroyWindowHandle(m_window);
        global.m_tempFolder = m_savedTemp;
        global.m_userDataRoot = m_savedUserData;
        global.m_benchmarkFolder = m_savedBenchmark;
        CConfig::Instance() = CConfig();
    }

    // boards test boards of a board type, 16-bit with 2 channels by default (the master's
    // transfers copy its `pattern` into channel 0 and count in `transfers`), in system 1.
    void OpenTestBoards(int boards = 1, std::uint32_t type = 9, int channels = 2)
    {
        TestBoardFactory::System s;
        s.boardType = type;
        s.boardCount = static_cast<std::uint32_t>(boards);
        s.channelCount = static_cast<std::uint32_t>(channels);
        factory.systems[1] = s;
        factory.onCreate = [this](TestBoard& board) {
            board.scriptedTransfers = false;
            board.onTransfer = [this, &board](CCaptureBuffer*) {
                if (&board == factory.Board(1))
                    afterTransfer(++transfers);
            };
        };
        CConfig& config = CConfig::Instance();
        config.SystemId = 1;
        config.UseSimulator = true;
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [this] {
            return CGlobal::BoardFactoryPtr(&factory, BoardFactoryDeleter{});
        };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return false; };
        CGlobal::Instance().SetBoardParts(std::move(parts));
        Open();
    }

    void OpenSimulatedBoards(int boards = 1, std::int32_t type = 9)
    {
        CConfig& config = CConfig::Instance();
        config.SystemId = 2;
        config.UseSimulator = true;
        config.SimBoardType = type;
        config.SimBoardCount = boards;
        config.SimBoardMaxKSamples = 64;
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return false; };
        CGlobal::Instance().SetBoardParts(std::move(parts));
        CSimBoardFactory::SetOpenBoardLookup([](std::uint32_t boardId) -> CBoard* {
            const auto& system = CGlobal::Instance().m_boardSystem;
            return system ? system->FindBoard(boardId) : nullptr;
        });
        Open();
    }

    CBoardSystem& System() { return *CGlobal::Instance().m_boardSystem; }
    CStateMachine& Engine() { return *System().GetEngine(); }
    static CConfig& Config() { return CConfig::Instance(); }
    TestBoard& Master() { return *factory.Board(1); }

    // The master stops triggering once it has made that many transfers: a run then waits until
    // it is stopped, with exactly that many done.
    void HoldAfter(int count)
    {
        afterTransfer = [this, count](int done) {
            if (done >= count)
                Master().triggered = false;
        };
    }

    // Stream To Disk settings of a mode-0 run: samples per transfer, transfers, into the folder.
    void StreamToDiskSettings(std::uint32_t samples, int transfersPerRun, bool save)
    {
        CConfig& c = Config();
        c.StreamToDiskMode = 0;
        c.AutoDmaSamplesPerTransfer = samples;
        c.AutoDmaTransfersPerAcquisition = transfersPerRun;
        c.StreamSaveToFile = save;
        c.AutoDmaFolder = folder().string();
        c.StreamBufferCount = 4;
        c.StreamUpdateDisplay = true;
        c.AutoDmaShowViewDlg = false;
        c.StreamEnableExport = false;
        c.DisableFileCache = false;
    }

    // The code a packing board gives channel c's sample s in transfer t (from 0); mode says which
    // bits it uses: the high byte (packing mode 1) or the high twelve bits (mode 2), so that a run
    // without packing can transfer the same codes.
    static std::uint16_t PackableCode(int mode, int t, int c, std::uint64_t s)
    {
        const std::uint64_t v = std::uint64_t(t) * 37 + std::uint64_t(c) * 101 + s * 3;
        return mode == 1 ? static_cast<std::uint16_t>((v & 0xFF) << 8)
                         : static_cast<std::uint16_t>((v & 0xFFF) << 4);
    }

    // The master's transfers as a streaming board's DMA leaves them: PackableCode(mode, ...) for
    // every sample of the enabled channels where the buffer's layout puts it, as 16-bit words, or
    // packed by the buffer's packing mode (1: the high byte of each word, 2: the high twelve bits
    // of each pair of words in three bytes). packedTransfers counts those that came packed.
    void PackableTransfers(int mode)
    {
        packedTransfers = 0;
        Master().onTransfer = [this, mode, t = 0](CCaptureBuffer* b) mutable {
            const std::uint64_t S = b->SamplesPerRecord;
            const std::uint64_t units = std::uint64_t(std::max(b->EnabledChannelCount, 0)) *
                                        b->RecordsPerCapture * (S + b->HeaderSamples);
            std::vector<std::uint16_t> words(units);
            for (int r = 0; r < static_cast<int>(b->RecordsPerCapture); ++r)
                for (int c = 0; c < b->ChannelCount; ++c)
                    if (!b->Channels[c].Disabled)
                        for (std::uint64_t s = 0; s < S; ++s)
                            words.at(b->GetSampleOffset(r, c, static_cast<std::uint32_t>(s)) / 2) =
                                PackableCode(mode, t, c, s);
            const std::uint32_t packing = b->PackingMode();
            const std::uint64_t bytes = packing == 1 ? units : packing == 2 ? units / 2 * 3 : 2 * units;
            if (bytes > b->SampleBlockSize) {
                ADD_FAILURE() << bytes << " bytes of transfer " << t << " in a block of "
                              << b->SampleBlockSize;
                return;
            }
            auto* out = static_cast<std::uint8_t*>(b->SampleBlock);
            if (packing == 0) {
                std::memcpy(out, words.data(), bytes);
            } else if (packing == 1) {
                for (std::uint64_t i = 0; i < units; ++i)
                    out[i] = static_cast<std::uint8_t>(words[i] >> 8);
            } else {
                for (std::uint64_t j = 0; j < units / 2; ++j) {
                    const std::uint32_t lo = words[2 * j] >> 4, hi = words[2 * j + 1] >> 4;
                    out[3 * j] = static_cast<std::uint8_t>(lo);
                    out[3 * j + 1] = static_cast<std::uint8_t>((lo >> 8) | ((hi & 0xF) << 4));
                    out[3 * j + 2] = static_cast<std::uint8_t>(hi >> 4);
                }
            }
            if (packing != 0)
                ++packedTransfers;
            ++t;
        };
    }

    std::filesystem::path folder()
    {
        const auto f = home.Root() / "runs";
        std::filesystem::create_directories(f);
        return f;
    }

    // The control plugin, enabled for the runs, renaming every saved file to newName.
    void EnableRenamingPlugin(const std::string& newName)
    {
        InstallPlugin(kControl, ProgramPlugins(), "rename.so");
        host.enabledPluginNames = "rename.so";
        list.Load();
        list.ApplyEnabled();
        CPluginInfo* plugin = Find("rename.so");
        ASSERT_NE(plugin, nullptr);
        Tell(*plugin, "file=" + newName);
    }

    TestBoardFactory factory{true};
    RecordingFrameTarget canvas;
    std::vector<std::uintptr_t> stopped;
    std::unique_ptr<FakeRecordingHost> fake;
    std::atomic<int> transfers{0};
    std::atomic<int> packedTransfers{0};
    std::function<void(int)> afterTransfer = [](int) {};

private:
    void Open()
    {
        ASSERT_TRUE(System().Open(&canvas)) << ::testing::PrintToString(log.Lines());
        ASSERT_TRUE(Engine().WaitDrawn(kWaitCeilingMs));
        Engine().SetPluginList(&list);
        fake = std::make_unique<FakeRecordingHost>(System());
    }

    std::filesystem::path m_savedTemp, m_savedUserData, m_savedBenchmark;
    platform::HWND m_window = nullptr;
};

} // namespace korvel::test
