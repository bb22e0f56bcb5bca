// Finish on two boards of the stand-in driver library: each board's own serial EEPROM gets its
// slice of the run's image with today's calibration dates.
#include "board/EepromImage.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/PackedDate.h"
#include "resources/StringIds.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <chrono>
#include <filesystem>

namespace korvel::test {
namespace {

class CalFinishStandInTest : public DiagToolFixture
{
protected:
    CalFinishStandInTest() : savedCal(CCalConfig::Instance())
    {
        CCalConfig::Instance() = CCalConfig();
        CGlobal& global = CGlobal::Instance();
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
        SetCalibrationTaskStep({});
        CGlobal& global = CGlobal::Instance();
        std::tie(global.m_programPath, global.m_userDataRoot, global.m_calibrationSettingsFile,
                 global.m_calibrationReportsFolder, global.m_calibrationDataFolder) = saved;
        CCalConfig::Instance() = savedCal;
    }

    CCalConfig savedCal;
    std::tuple<std::filesystem::path, std::filesystem::path, std::filesystem::path, std::filesystem::path,
               std::filesystem::path>
        saved;
    TestCalibratorCopy calibrator;
};

TEST_F(CalFinishStandInTest, EachBoardsEepromTakesItsSliceAndTodaysDates)
{
    SetCalibrationTaskStep([](CCalRunContext& context) {
        for (std::size_t i = eeprom::kCalTables; i < 512; ++i)
            context.eepromImages[512 + i] = static_cast<std::uint8_t>(i & 0xFF);
        context.valuesChanged = 1;
        context.pointsTotal = 1;
        return 1;
    });
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, QPixmap(), QPixmap(), false);
    ScriptedPrompts prompts;
    prompts.Dialog(258, [&](platform::Dialog& d) {
        auto& s = static_cast<CCalPropSheet&>(d);
        for (int i = 0; i < 10 && s.GetActiveIndex() != CCalPropSheet::PageBusy; ++i)
            s.Click(platform::ID_WIZNEXT);
        ASSERT_TRUE(WaitUntil([&] { return s.GetActiveIndex() == CCalPropSheet::PageFinish; }));
        prompts.Answer(platform::IDYES, "overwrite your current calibration data");
        prompts.Answer(platform::IDNO, "Do you want to restart now?");
        s.Click(platform::ID_WIZFINISH);
    });
    EXPECT_EQ(sheet.DoModal(), platform::ID_WIZFINISH);
    EXPECT_TRUE(prompts.Done());
    EXPECT_FALSE(sheet.RestartRequested());
    const auto day =
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    const std::uint32_t today =
        PackDate(static_cast<unsigned>(static_cast<int>(day.year())), static_cast<unsigned>(day.month()),
                 static_cast<unsigned>(day.day()));
    for (std::uint32_t board : {1u, 2u}) {
        eeprom::Image image{};
        const std::vector<std::uint8_t>& held = script().EepromOf(board);
        ASSERT_EQ(held.size(), image.size());
        std::copy(held.begin(), held.end(), image.begin());
        EXPECT_EQ(eeprom::Date(image, eeprom::kLastCalDate), today) << board;
        for (std::size_t i = eeprom::kCalTables; i < image.size(); ++i)
            ASSERT_EQ(image[i], board == 1 ? 1 : (i & 0xFF)) << board << " at " << i;
    }
}

} // namespace
} // namespace korvel::test
