// Finish on two boards of the stand-in driver library: each board's own serial EEPROM gets its
// slice of the run's image with today's calibration dates; boards that keep their calibration in
// the driver's databases get the master's database written and exported instead.
#include "board/Board.h"
#include "board/EepromImage.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/PackedDate.h"
#include "kvx/BoardCapabilities.h"
#include "resources/StringIds.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <chrono>
#include <filesystem>

namespace korvel::test {
namespace {

// Points the global folders into the test's home directory and gives two boards EEPROMs with known
// contents, then lets the real wizard run with a replaced task step. Settings and paths are
// process-wide, so the destructor puts them back.
class CalFinishStandInTest : public DiagToolFixture
{
protected:
    // The initializer copies the shared settings before the body overwrites them with defaults.
    CalFinishStandInTest() : savedCal(CCalConfig::Instance())
    {
        CCalConfig::Instance() = CCalConfig();
        // A run that reaches the second board is refused: one channel of the first board.
        CCalConfig::Instance().CalibrateAllChannels = 0;
        CGlobal& global = CGlobal::Instance();
        // The order of the five paths must match the std::tie in the destructor. Four of them have
        // the same type as their neighbours, so a swap would compile and restore the wrong
        // folders.
        saved = {global.m_programPath, global.m_userDataRoot, global.m_calibrationSettingsFile,
                 global.m_calibrationReportsFolder, global.m_calibrationDataFolder};
        global.m_programPath = home.Root() / "bin/KorvelDSO";
        global.m_userDataRoot = home.Documents() / "KorvelDSO/";
        global.m_calibrationSettingsFile = home.Root() / "Calibrator/Calibrator.ini";
        global.m_calibrationReportsFolder = home.Root() / "Calibrator/Reports";
        global.m_calibrationDataFolder = home.Root() / "Calibrator/Data";
        std::filesystem::create_directories(global.m_calibrationReportsFolder);
        std::filesystem::create_directories(global.m_calibrationDataFolder);
        global.m_language = 9;
        script().serialTexts = {{1, "S1001"}, {2, "S1002"}};
        // Both images are zero up to the calibration tables and hold the board's number from there
        // on, so a slice written to the wrong board can be recognised.
        for (std::uint32_t board : {1u, 2u}) {
            std::vector<std::uint8_t>& image = script().EepromOf(board);
            image.assign(512, 0);
            for (std::size_t i = eeprom::kCalTables; i < image.size(); ++i)
                image[i] = static_cast<std::uint8_t>(board);
        }
        calibrator =
            CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, home.Documents() / "KorvelDSO/Plugins/Cal.so");
    }
    ~CalFinishStandInTest() override
    {
        // The step is a lambda from the test that has just ended, so it is removed before anything
        // else is restored.
        SetCalibrationTaskStep({});
        CGlobal& global = CGlobal::Instance();
        std::tie(global.m_programPath, global.m_userDataRoot, global.m_calibrationSettingsFile,
                 global.m_calibrationReportsFolder, global.m_calibrationDataFolder) = saved;
        CCalConfig::Instance() = savedCal;
    }

    // Next up to the busy page, then the worker's run until its Next shows the finish page.
    static bool RunToFinishPage(CCalPropSheet& s)
    {
        // The limit of ten keeps a page that refuses Next from looping forever. If the busy page
        // is not reached, the wait below reports the failure.
        for (int i = 0; i < 10 && s.GetActiveIndex() != CCalPropSheet::PageBusy; ++i)
            s.Click(platform::ID_WIZNEXT);
        return WaitUntil([&] { return s.GetActiveIndex() == CCalPropSheet::PageFinish; });
    }

    CCalConfig savedCal;
    std::tuple<std::filesystem::path, std::filesystem::path, std::filesystem::path, std::filesystem::path,
               std::filesystem::path>
        saved;
    // Held as a member so that the plugin copy's library stays open for the whole test.
    TestCalibratorCopy calibrator;
};

TEST_F(CalFinishStandInTest, EachBoardsEepromTakesItsSliceAndTodaysDates)
{
    // Stands in for the measurements. The run's image holds 512 bytes for each board, so 512 + i
    // addresses the second board; the last byte, i = 511, lands at index 1023 with the value 255.
    // The first board's slice is left as it was.
    SetCalibrationTaskStep([](CCalRunContext& context) {
        for (std::size_t i = eeprom::kCalTables; i < 512; ++i)
            context.eepromImages[512 + i] = static_cast<std::uint8_t>(i & 0xFF);
        context.valuesChanged = 1;
        context.pointsTotal = 1;
        return 1;
    });
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, QPixmap(), QPixmap(), false);
    ScriptedPrompts prompts;
    // DoModal does not return until the wizard closes, so the steps to take inside it are
    // registered beforehand.
    prompts.Dialog(258, [&](platform::Dialog& d) {
        auto& s = static_cast<CCalPropSheet&>(d);
        ASSERT_TRUE(RunToFinishPage(s));
        // Both answers are queued before Finish because the questions appear during that click,
        // the overwrite question first and the restart question after it.
        prompts.Answer(platform::IDYES, "overwrite your current calibration data");
        prompts.Answer(platform::IDNO, "Do you want to restart now?");
        s.Click(platform::ID_WIZFINISH);
    });
    EXPECT_EQ(sheet.DoModal(), platform::ID_WIZFINISH);
    EXPECT_TRUE(prompts.Done());
    EXPECT_FALSE(sheet.RestartRequested());
    // system_clock floored to days gives the day in UTC, not in local time.
    const auto day =
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    const std::uint32_t today =
        PackDate(static_cast<unsigned>(static_cast<int>(day.year())), static_cast<unsigned>(day.month()),
                 static_cast<unsigned>(day.day()));
    for (std::uint32_t board : {1u, 2u}) {
        eeprom::Image image{};
        const std::vector<std::uint8_t>& held = script().EepromOf(board);
        // The sizes must agree, since the copy below writes into an image of fixed size.
        ASSERT_EQ(held.size(), image.size());
        std::copy(held.begin(), held.end(), image.begin());
        EXPECT_EQ(eeprom::Date(image, eeprom::kLastCalDate), today) << board;
        // Board 1 keeps its ones, as the step did not touch its slice, while board 2 holds the new
        // pattern. Both have today's date all the same.
        for (std::size_t i = eeprom::kCalTables; i < image.size(); ++i)
            ASSERT_EQ(image[i], board == 1 ? 1 : (i & 0xFF)) << board << " at " << i;
    }
}

// Database boards: Finish writes the master's calibration database with today's date and exports
// both databases into the report folder, and asks no restart. A failed write or export shows
// 2488, logs its line and keeps the wizard on the finish page.
TEST_F(CalFinishStandInTest, DatabaseBoardsWriteAndExportTheMastersDatabases)
{
    // Packs a date as year, month and day in descending bits: 3 March 2023 becomes 0x07E70303.
    const auto word = [](int y, unsigned m, unsigned d) {
        return (static_cast<std::uint64_t>(y) << 16) | (m << 8) | d;
    };
    {
        // The script is locked only while it is filled; the block ends before the boards are
        // closed and opened again.
        std::lock_guard lock(script().mutex);
        // board type, serial, options, first, last, test and next calibration dates
        script().configIds = {1, 2, 4, 6, 7, 8, 10};
        // Values match the ids by position. Index 4, id 7, is the last calibration date, which the
        // rounds below watch and reset.
        script().configValues = {13, 1234, 0, word(2020, 1, 1), word(2023, 3, 3), word(2020, 6, 1),
                                 word(2024, 1, 1)};
        kvx::calibration_info_t info;
        info.id = kvx::calibration_db_id_t::gain;
        info.type = kvx::calibration_db_type_t::u16;
        info.min = kvx::from_c<kvx::calibration_value_t>(0, info.type);
        info.max = kvx::from_c<kvx::calibration_value_t>(4095, info.type);
        info.channels = {kvx::channel_t::a};
        info.impedances = {kvx::impedance_t::ohm_50};
        info.couplings = {kvx::coupling_t::dc};
        info.input_ranges = {kvx::input_range_t::pm_1V};
        script().calibrationRecords = {kvx::to_c(info)};
        // The two stores start with different values, so finding them equal after Finish proves
        // that one was written from the other.
        script().storeValues[2] = {2000};
        script().storeValues[3] = {1000};
    }
    // The boards read their databases' sizes when they open.
    CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
    system.Close();
    ASSERT_TRUE(system.Open(nullptr));
    // Without this the wizard would take the EEPROM path and the test would check the wrong
    // branch.
    ASSERT_TRUE(system.GetMasterBoard()->UsesBoardDatabases());
    SetCalibrationTaskStep([](CCalRunContext& context) {
        context.valuesChanged = 1;
        context.pointsTotal = 1;
        return 1;
    });
    const auto day =
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    const std::uint64_t today =
        word(static_cast<int>(day.year()), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    const std::filesystem::path reports = CGlobal::Instance().m_calibrationReportsFolder;
    // Counts the exported files of both kinds. A missing folder counts as 0, because
    // directory_iterator would throw on it.
    const auto backups = [&] {
        int files = 0;
        if (std::filesystem::is_directory(reports))
            for (const auto& entry : std::filesystem::directory_iterator(reports))
                files += entry.path().extension() == ".bdb" || entry.path().extension() == ".cal";
        return files;
    };
    enum Fault { None, Write, Export };
    for (const Fault fault : {None, Write, Export}) {
        SCOPED_TRACE(static_cast<int>(fault));
        std::filesystem::create_directories(reports);
        // Log lines of an earlier round would otherwise satisfy the checks at the end of this one.
        log.Clear();
        CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, QPixmap(), QPixmap(), false);
        ScriptedPrompts prompts;
        prompts.Dialog(258, [&](platform::Dialog& d) {
            auto& s = static_cast<CCalPropSheet&>(d);
            ASSERT_TRUE(RunToFinishPage(s));
            // The run kept the databases before it began; Finish exports them again.
            EXPECT_EQ(backups(), 2);
            // Removes the files the run itself made, so two files afterwards can come only from
            // Finish. In the Export round the folder stays away, which is what makes the export
            // fail.
            std::filesystem::remove_all(reports);
            if (fault != Export)
                std::filesystem::create_directories(reports);
            // Set only now, after the run has reached the finish page, so that the failure hits
            // the write done by Finish.
            if (fault == Write)
                driver->Fail("KorvelSetBoardConfigValues", 536);
            prompts.Answer(platform::IDYES, "overwrite your current calibration data");
            if (fault != None)
                prompts.Answer(platform::IDOK, "Save calibration data failed");
            s.Click(platform::ID_WIZFINISH);
            if (fault == None)
                return;
            // After a failure the wizard is still open on the finish page, so the round has to end
            // with Cancel.
            EXPECT_TRUE(s.IsOpen());
            EXPECT_EQ(s.GetActiveIndex(), CCalPropSheet::PageFinish);
            s.Click(platform::IDCANCEL);
        });
        EXPECT_EQ(sheet.DoModal(), fault == None ? platform::ID_WIZFINISH : platform::IDCANCEL);
        EXPECT_TRUE(prompts.Done());
        driver->ClearFailures();
        EXPECT_FALSE(sheet.RestartRequested());
        EXPECT_EQ(log.Has("[1070] WriteCalibrationDataBase() failed"), fault == Write);
        EXPECT_EQ(log.Has("[1071] ExportBoardDataBases() failed"), fault == Export);
        std::lock_guard lock(script().mutex);
        // The date is also new when the export fails, because the database is written before it is
        // exported. Only a failed write leaves the old date.
        EXPECT_EQ(script().configValues[4] == today, fault != Write);
        if (fault == None) {
            EXPECT_EQ(backups(), 2);
            EXPECT_EQ(script().storeValues[3], script().storeValues[2]);
        }
        // Back to the old date, so the next round cannot pass on the value written in this one.
        script().configValues[4] = word(2023, 3, 3);
    }
}

} // namespace
} // namespace korvel::test
