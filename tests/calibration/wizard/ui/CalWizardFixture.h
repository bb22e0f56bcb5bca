#pragma once

#include "board/BoardSystem.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ui/WizardArt.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoard.h"
#include "tests/support/TestBoardFactory.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <list>
#include <string>

namespace korvel::test {

// The calibration wizard over an open system of test boards: simulated (the catalogue is the
// built-in calibrator) or not (the catalogue is the test calibrators copied into the user's
// Plugins folder). Fresh settings in a temporary home; the worker's tasks as the test sets them.
class CalWizardTest : public ::testing::Test
{
protected:
    static constexpr int kSheetId = 258;

    CalWizardTest() : savedCal(CCalConfig::Instance())
    {
        CConfig::Instance() = CConfig();
        CCalConfig::Instance() = CCalConfig();
        CGlobal& global = CGlobal::Instance();
        global.BuildValueTables();
        saved = {global.m_programPath,
                 global.m_programFolder,
                 global.m_userDataRoot,
                 global.m_calibrationSettingsFile,
                 global.m_calibratorIdentityFile,
                 global.m_calibrationReportsFolder,
                 global.m_calibrationDataFolder};
        global.m_programPath = home.Root() / "bin/KorvelDSO";
        global.m_programFolder = home.Root() / "bin/";
        global.m_userDataRoot = home.Documents() / "KorvelDSO/";
        global.m_calibrationSettingsFile = home.Documents() / "KorvelDSO/Calibrator/Calibrator.ini";
        global.m_calibratorIdentityFile = home.Documents() / "KorvelDSO/Calibrator/FactoryCalibrator.ini";
        global.m_calibrationReportsFolder = home.Documents() / "KorvelDSO/Calibrator/Reports";
        global.m_calibrationDataFolder = home.Documents() / "KorvelDSO/Calibrator/Data";
        std::filesystem::create_directories(global.m_calibrationReportsFolder);
        std::filesystem::create_directories(global.m_calibrationDataFolder);
        savedLanguage = global.m_language;
        global.m_language = 9;

        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [this] {
            return CGlobal::BoardFactoryPtr(&simulated, BoardFactoryDeleter{});
        };
        parts.makeHardwareFactory = [this] {
            return CGlobal::BoardFactoryPtr(&hardware, BoardFactoryDeleter{});
        };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return true; };
        global.SetBoardParts(std::move(parts));
    }
    ~CalWizardTest() override
    {
        SetCalibrationTaskStep({});
        CGlobal& global = CGlobal::Instance();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        global.SetBoardParts({});
        std::tie(global.m_programPath, global.m_programFolder, global.m_userDataRoot,
                 global.m_calibrationSettingsFile, global.m_calibratorIdentityFile,
                 global.m_calibrationReportsFolder, global.m_calibrationDataFolder) = saved;
        global.m_language = savedLanguage;
        CCalConfig::Instance() = savedCal;
        CConfig::Instance() = CConfig();
    }

    // System 1 of that many boards, simulated or not; true when it opened.
    bool OpenSystem(std::uint32_t boards, bool simulatedSystem)
    {
        TestBoardFactory::System s;
        s.boardCount = boards;
        (simulatedSystem ? simulated : hardware).systems[1] = s;
        CConfig& config = CConfig::Instance();
        config.UseSimulator = simulatedSystem;
        config.SystemId = 1;
        config.BoardCount = static_cast<int>(boards);
        CGlobal& global = CGlobal::Instance();
        return global.m_boardSystem && global.m_boardSystem->Open(nullptr);
    }
    TestBoardFactory& Factory() { return CConfig::Instance().UseSimulator ? simulated : hardware; }
    // System 1 of one simulated board of that type, opened again; setUp adjusts the board as
    // it is created.
    bool OpenBoard(std::uint32_t type, std::function<void(TestBoard&)> setUp = {})
    {
        CGlobal& global = CGlobal::Instance();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        simulated.onCreate = std::move(setUp);
        TestBoardFactory::System s;
        s.boardType = type;
        simulated.systems[1] = s;
        CConfig& config = CConfig::Instance();
        config.UseSimulator = true;
        config.SystemId = 1;
        config.BoardCount = 1;
        return global.m_boardSystem && global.m_boardSystem->Open(nullptr);
    }

    TestCalibratorCopy& Calibrator(const std::string& name)
    {
        return copies.emplace_back(
            CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, home.Documents() / "KorvelDSO/Plugins" / name));
    }
    std::string ProgramPath() const { return CGlobal::Instance().m_programPath.string(); }

    static int ActiveId(platform::PropertySheet& sheet) { return sheet.GetActivePage()->TemplateId(); }
    static CCalPropSheet& Sheet(platform::Dialog& d) { return static_cast<CCalPropSheet&>(d); }
    // Next until the page of that template is active.
    static void NextTo(platform::PropertySheet& sheet, int templateId)
    {
        for (int i = 0; i < 10 && ActiveId(sheet) != templateId; ++i)
            sheet.Click(platform::ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), templateId);
    }
    // The wizard, basic or batch, Next to the page of that template; drive runs there, then
    // the sheet is cancelled. Returns once the sheet is gone (its settings saved).
    void RunWizardAt(ScriptedPrompts& prompts, bool batch, int page,
                     const std::function<void(CCalPropSheet&)>& drive)
    {
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), batch);
        prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
            CCalPropSheet& s = Sheet(d);
            NextTo(s, page);
            drive(s);
            s.Click(platform::IDCANCEL);
        });
        sheet.DoModal();
    }
    // The worker's run, its sends served, until its Next shows the finish page.
    static bool WaitForFinishPage(CCalPropSheet& sheet)
    {
        return WaitUntil([&] { return ActiveId(sheet) == 266; });
    }

    TempHome home;
    LogCapture log;
    CCalConfig savedCal;
    std::tuple<std::filesystem::path, std::filesystem::path, std::filesystem::path, std::filesystem::path,
               std::filesystem::path, std::filesystem::path, std::filesystem::path>
        saved;
    std::uint16_t savedLanguage = 9;
    TestBoardFactory simulated{true};
    TestBoardFactory hardware{false};
    std::list<TestCalibratorCopy> copies;
};

} // namespace korvel::test
