#pragma once

#include "acquisition/BoardSystemEngine.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/KorvelBoardFactory.h"
#include "core/Config.h"
#include "core/Global.h"
#include "kvx/BoardCapabilities.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "platform/ui/UiContext.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel::test {

// The register and coprocessor tools over an open board system: two boards of the stand-in
// driver (type 13, PCI Express) or, with simulated, two simulated boards with the stand-in still
// loaded (so a driver call would show). A window handle stands in for the main window and keeps
// what is posted and sent to it.
class DiagToolFixture : public ::testing::Test
{
protected:
    static constexpr std::uint32_t kAccessCode = 0x5EC2E7A1;

    explicit DiagToolFixture(bool simulated = false, std::uint32_t boardType = 13)
    {
        CGlobal& global = CGlobal::Instance();
        CConfig::Instance() = CConfig();
        global.BuildValueTables();
        if (!global.WM_DSO_ACQUIRE_STOPPED)
            global.WM_DSO_ACQUIRE_STOPPED = platform::RegisterWindowMessage(CGlobal::kMessageNames[0]);
        driver = std::make_unique<StandInDriver>();
        StandInScript& s = driver->script;
        s.boardCount = 2;
        s.boardType = boardType;
        s.channelSamples = 1u << 20;
        s.channelBits =
            static_cast<std::uint8_t>(kvu::bits_per_sample(static_cast<kvx::board_type_t>(boardType)));
        for (std::uint32_t b = 1; b <= 2; ++b) {
            s.registers[{b, 0}] = 40u << 16;
            s.capabilities[{b, 0x10000037}] = 0;
            s.capabilities[{b, 0x10000078}] = 1;
        }
        theDriverApi.SetRegisterAccessCode(kAccessCode);

        CConfig& config = CConfig::Instance();
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
        global.SetBoardParts(std::move(parts));
        if (simulated) {
            config.SetDefaults(2, 2, 2, 0);
            config.SimBoardCount = 2;
            config.UseSimulator = true;
        } else {
            config.SystemId = 1;
            config.BoardCount = 2;
            config.UseSimulator = false;
        }
        m_main = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
            received.push_back({msg, w});
            return std::intptr_t(0);
        });
        platform::SetMainWindowHandle(m_main);
        opened = global.m_boardSystem && global.m_boardSystem->Open(nullptr);
        s.writes.clear();
        s.callLog.clear();
        s.logCalls = true;
        log.Clear();
    }
    ~DiagToolFixture() override
    {
        CGlobal& global = CGlobal::Instance();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        global.SetBoardParts({});
        CBoardSystem::SetEngineHooks({});
        platform::SetMainWindowHandle(nullptr);
        platform::DestroyWindowHandle(m_main);
        theDriverApi.SetRegisterAccessCode(CDriverApi::kRegisterAccessCode);
        driver.reset();
        CConfig::Instance() = CConfig();
    }

    void SetUp() override { ASSERT_TRUE(opened); }

    StandInScript& script() { return driver->script; }
    // The calls to the stand-in's entries of that name, in order.
    std::vector<std::vector<std::uint64_t>> Calls(const std::string& name)
    {
        std::lock_guard lock(script().mutex);
        std::vector<std::vector<std::uint64_t>> calls;
        for (const auto& call : script().callLog)
            if (call.name == name)
                calls.push_back(call.args);
        return calls;
    }
    // (register, value) of every register write, each checked for the access code.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Writes(std::uint32_t board = 1)
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        for (const auto& w : script().writes) {
            EXPECT_EQ(w.accessCode, kAccessCode);
            if (w.board == board)
                writes.emplace_back(w.reg, w.value);
        }
        return writes;
    }
    // Runs openAndClose twice: with a registry store that is a folder (no key can be made), then
    // with the key in place and its lock a folder (no value can be written). Each time that
    // numbered line is the one thing logged.
    void ExpectRegistryFailures(std::string_view key, const char* createLine, const char* setLine,
                                const std::function<void()>& openAndClose)
    {
        const platform::RegistryStore registry;
        const std::filesystem::path file = registry.Path();
        const std::filesystem::path lock = file.string() + ".lock";
        for (const bool keyExists : {false, true}) {
            std::filesystem::remove_all(file);
            std::filesystem::remove_all(lock);
            if (keyExists) {
                ASSERT_EQ(registry.CreateKey(key), 0);
                std::filesystem::remove(lock); // left by the write
                std::filesystem::create_directories(lock);
            } else {
                std::filesystem::create_directories(file);
            }
            const char* line = keyExists ? setLine : createLine;
            openAndClose();
            EXPECT_TRUE(log.HasLineStarting(line)) << line;
            EXPECT_EQ(log.Lines().size(), 1u) << line;
        }
        std::filesystem::remove_all(lock);
    }
    bool Received(std::uint32_t message, std::uintptr_t wParam) const
    {
        for (const auto& [m, w] : received)
            if (m == message && w == wParam)
                return true;
        return false;
    }

    TempHome home;
    LogCapture log;
    std::unique_ptr<StandInDriver> driver;
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> received;
    bool opened = false;

private:
    platform::HWND m_main = nullptr;
};

} // namespace korvel::test
