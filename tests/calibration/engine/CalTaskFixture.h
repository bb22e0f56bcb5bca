#pragma once

#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/CalSheetState.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Tchar_exception.h"
#include "core/WindowMessages.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "platform/ui/Ids.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

// The calibration tasks' bench: the real main window over simulated boards, the built-in
// calibrator and switch open in a sheet whose window records what a run sends it, one channel,
// range, coupling and impedance selected, no settling time and one acquisition per
// measurement. context is filled from the sheet as a run fills it; tasks run on a worker
// thread with RunOnWorker while this (UI) thread serves the window.
class CalTaskFixture : public SimulatedMainWindowFixture
{
protected:
    // One simulated board of the first system, or boardCount boards of the given simulated type;
    // beforeOpen changes the settings the boards open with; with makeFactory, the boards that
    // factory makes in place of the simulator's.
    explicit CalTaskFixture(int boardCount = 1, std::int32_t simBoardType = 9,
                            const std::function<void(CConfig&)>& beforeOpen = {},
                            std::function<CGlobal::BoardFactoryPtr()> makeFactory = {})
        : SimulatedMainWindowFixture(boardCount > 1 || simBoardType != 9 ? 2 : 1, boardCount),
          savedCal(CCalConfig::Instance())
    {
        if (makeFactory) {
            CGlobal::BoardParts parts;
            parts.makeSimulatedFactory = std::move(makeFactory);
            parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
            global.SetBoardParts(std::move(parts));
        }
        if (config().SystemId == 2) {
            config().SimBoardCount = boardCount;
            config().SimBoardType = simBoardType;
        }
        CCalConfig::Instance() = CCalConfig();
        CCalConfig& cal = CCalConfig::Instance();
        cal.SettlingTime_ms = 0;
        cal.TransfersPerAcquisition = 1;
        config().ShowDemoDlg = false;
        if (beforeOpen)
            beforeOpen(config());
        window = std::make_unique<CKorvelDsoDlg>();
        window->InitDialog();

        CCalPluginInfoList::Sources sources;
        sources.simulated = true;
        sources.programPath = global.m_programPath;
        plugins.Fill(sources);
        state.catalogue = &plugins;
        state.pluginPath = state.switchPluginPath = global.m_programPath.string();
        state.sheetHandle = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w,
                                                                std::intptr_t l) {
            if (msg == WM_WIZARD_PROGRESS)
                sent.push_back(std::to_string(w) + ":" +
                               (w >= 2 ? std::string(reinterpret_cast<const char*>(l)) : std::to_string(l)));
            if (msg == platform::PSM_PRESSBUTTON && w == platform::PSBTN_NEXT)
                ++nexts;
            return std::intptr_t{0};
        });
        state.options.allChannels = 0;
        state.options.allRanges = 0;
        state.options.allImpedances = 0;
        state.options.allCouplings = 0;
        state.options.selectedChannel = 0;
        state.options.selectedImpedance = 2; // 50 ohm
        state.options.selectedRange = 12;    // +/-4 V
        state.options.selectedCoupling = 2;  // DC
        state.reportDirectory = (home.Root() / "reports").string();
        std::string error;
        opened = state.OpenPlugins(&error) == 1;
        EXPECT_TRUE(opened) << error;
        context = std::make_unique<CCalRunContext>();
        FillCalRunContext(*context, state);
    }
    ~CalTaskFixture() override
    {
        context.reset();
        state.ClosePlugins();
        window.reset();
        platform::DestroyWindowHandle(state.sheetHandle);
        CCalConfig::Instance() = savedCal;
    }

    // Runs body on a calibration worker thread with the fixture's context and serves the UI
    // until it returns; what body raised is raised here.
    void RunOnWorker(const std::function<void(CCalRunContext&)>& body)
    {
        std::exception_ptr error;
        std::atomic<bool> done{false};
        platform::Thread worker("calibration", [&] {
            try {
                body(*context);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
        worker.Join();
        DrainPostedMessages();
        if (error)
            std::rethrow_exception(error);
    }

    // The text of what body raised; empty when it returned.
    std::string FailureOnWorker(const std::function<void(CCalRunContext&)>& body)
    {
        try {
            RunOnWorker(body);
        } catch (const Tchar_exception& e) {
            return e.Message();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    CCalConfig savedCal;
    std::unique_ptr<CKorvelDsoDlg> window;
    CCalPluginInfoList plugins;
    CCalSheetState state;
    std::vector<std::string> sent; // what the sheet received: "code:text"
    int nexts = 0;
    bool opened = false;
    std::unique_ptr<CCalRunContext> context;
};

} // namespace korvel::test
