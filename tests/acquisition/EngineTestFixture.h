#pragma once

#include "acquisition/StateMachine.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Messages.h"
#include "tests/acquisition/PluginTestFixture.h"
#include "tests/support/RecordingFrameTarget.h"
#include "tests/support/TestBoardSystem.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvel::test {

// CGlobal hooks the log's mirror up when it is built: built before the log capture, it leaves
// the capture's hook in place.
struct GlobalBuiltFirst
{
    GlobalBuiltFirst() { CGlobal::Instance().BuildValueTables(); }
};

// An engine over test boards, drawing into a recording target whose parent window collects the
// engine's WM_DSO_ACQUIRE_STOPPED messages, with the plugin list of PluginFixture. The settings
// are restored afterwards.
class EngineFixture : private GlobalBuiltFirst, public PluginFixture
{
protected:
    struct Stopped
    {
        std::uintptr_t command;
        std::intptr_t value;
    };

    EngineFixture() : m_savedConfig(CConfig::Instance())
    {
        CGlobal& global = CGlobal::Instance();
        m_savedStoppedId = global.WM_DSO_ACQUIRE_STOPPED;
        if (!global.WM_DSO_ACQUIRE_STOPPED)
            global.WM_DSO_ACQUIRE_STOPPED = platform::RegisterWindowMessage(CGlobal::kMessageNames[0]);
        m_window = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
            if (msg == CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED) {
                stopped.push_back({w, l});
                if (onStopped)
                    onStopped();
            }
            return std::intptr_t(0);
        });
        canvas.SetParentWindow(m_window);
        engine.SetPluginList(&list);
    }

    ~EngineFixture() override
    {
        engine.Close();
        platform::DestroyWindowHandle(m_window);
        CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED = m_savedStoppedId;
        CGlobal::Instance().PauseRemaining_ms = 0;
        CConfig::Instance() = m_savedConfig;
    }

    // Settings for boards x channels of recordsPerCapture records of samples each, then the
    // boards and the engine over them.
    void OpenSystem(int boards, int ringSize, std::uint32_t samples = 8192, int recordsPerCapture = 1)
    {
        CConfig& config = CConfig::Instance();
        config.ResetForBoardSystem(1, boards, 1, true);
        config.MaxBytesPerTransfer = std::int64_t(samples) * 2 * 16;
        for (int b = 0; b < boards; ++b) {
            config.Boards[b].SamplesPerRecord = samples;
            config.Boards[b].RecordsPerCapture = recordsPerCapture;
        }
        system = std::make_unique<TestBoardSystem>(boards, ringSize);
        system->SetEngine(&engine);
        ASSERT_TRUE(engine.Open(system.get(), &canvas));
        ASSERT_TRUE(engine.WaitDrawn(kWaitCeilingMs));
    }

    // Plugins copied into the program folder under these names, loaded and enabled.
    void EnablePlugins(const std::vector<std::pair<std::filesystem::path, std::string>>& plugins)
    {
        std::string names;
        for (const auto& [library, name] : plugins) {
            InstallPlugin(library, ProgramPlugins(), name);
            names += (names.empty() ? "" : ", ") + name;
        }
        host.enabledPluginNames = names;
        list.Load();
        list.ApplyEnabled();
    }

    // Pumps until the run's stop message came (false after timeoutMs).
    bool WaitStopped(std::uint32_t timeoutMs = kWaitCeilingMs)
    {
        const std::size_t before = m_seen;
        const bool ok = platform::PumpUntil([&] { return stopped.size() > before; }, timeoutMs);
        m_seen = stopped.size();
        return ok;
    }

    bool PumpFor(const std::function<bool()>& done, std::uint32_t timeoutMs = kWaitCeilingMs)
    {
        return platform::PumpUntil(done, timeoutMs);
    }

    // The recorder's commands after its load ("OPEN GET_INFO ENABLE" cut off).
    std::string RunCommands(const std::string& fileName)
    {
        const CPluginInfo* plugin = Find(fileName);
        if (!plugin)
            return "<missing>";
        std::string text = Recorded(*plugin);
        const std::string load = "OPEN GET_INFO ENABLE ";
        return text.rfind(load, 0) == 0 ? text.substr(load.size()) : text;
    }

    std::unique_ptr<TestBoardSystem> system;
    RecordingFrameTarget canvas;
    CStateMachine engine;
    std::vector<Stopped> stopped;
    // Called after each stop message is recorded, as the main window's handler would act on it.
    std::function<void()> onStopped;

private:
    CConfig m_savedConfig;
    std::uint32_t m_savedStoppedId = 0;
    platform::HWND m_window = nullptr;
    std::size_t m_seen = 0;
};

} // namespace korvel::test
