// Finish after a run that changed calibration data: each board's EEPROM gets its slice of the
// run's image with today's calibration dates, the backups in the report folder match what the
// boards hold, and a restart is offered; a failed write keeps the wizard open.
#include "tests/calibration/wizard/ui/CalWizardFixture.h"

#include "board/EepromImage.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/ui/CalFinishPage.h"
#include "core/PackedDate.h"
#include "tests/support/TestBoard.h"

#include <chrono>
#include <fstream>
#include <iterator>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

std::uint32_t TodayUtcPacked()
{
    const auto today =
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return PackDate(static_cast<unsigned>(static_cast<int>(today.year())),
                    static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
}

std::vector<std::vector<std::uint8_t>> Backups(const fs::path& folder)
{
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".eeprom")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

class CalFinishTest : public CalWizardTest
{
protected:
    void SetUp() override
    {
        Calibrator("Analog.so");
        hardware.onCreate = [](TestBoard& board) {
            // Board n's tables hold n, its dates none yet.
            board.eeprom.fill(0);
            for (std::size_t i = eeprom::kCalTables; i < board.eeprom.size(); ++i)
                board.eeprom[i] = static_cast<std::uint8_t>(board.GetBoardId());
        };
        ASSERT_TRUE(OpenSystem(2, false));
        // A run that reaches the second board is refused: one channel of the first board.
        CCalConfig::Instance().CalibrateAllChannels = 0;
        // The task rewrites board 2's tables in the run's image.
        SetCalibrationTaskStep([](CCalRunContext& context) {
            for (std::size_t i = eeprom::kCalTables; i < 512; ++i)
                context.eepromImages[512 + i] = static_cast<std::uint8_t>(i & 0xFF);
            context.valuesChanged = 1;
            context.pointsTotal = 1;
            return 1;
        });
    }
    TestBoard& Board(std::uint32_t id) { return *hardware.Board(id); }
};

TEST_F(CalFinishTest, TheNewTablesAndTodaysDatesGoToEveryBoardAndItsBackup)
{
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, 265);
        ASSERT_TRUE(WaitForFinishPage(s));
        EXPECT_FALSE(s.FinishPage().Item(CCalFinishPage::IDC_ICON)->isHidden());
        EXPECT_FALSE(s.FinishPage().Item(CCalFinishPage::IDC_WRITE_TEXT)->isHidden());
        // The run kept each board's image before anything changed.
        EXPECT_EQ(Backups(CGlobal::Instance().m_calibrationDataFolder).size(), 2u);
        prompts.Answer(platform::IDYES, "Are you sure you want to overwrite your current calibration data?");
        prompts.Answer(platform::IDYES,
                       "The program must restart for the new calibration data to take effect.");
        s.Click(platform::ID_WIZFINISH);
    });
    EXPECT_EQ(sheet.DoModal(), platform::ID_WIZFINISH);
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(sheet.RestartRequested());
    const std::uint32_t today = TodayUtcPacked();
    for (std::uint32_t id : {1u, 2u}) {
        const eeprom::Image& image = Board(id).eeprom;
        EXPECT_EQ(eeprom::Date(image, eeprom::kLastCalDate), today) << id;
        EXPECT_EQ(eeprom::Date(image, eeprom::kFirstCalDate), today) << id;
        for (std::size_t i = eeprom::kCalTables; i < image.size(); ++i)
            ASSERT_EQ(image[i], id == 1 ? 1 : (i & 0xFF)) << id << " at " << i;
    }
    // The backups written after the write equal the boards' images.
    std::vector<std::vector<std::uint8_t>> files = Backups(CGlobal::Instance().m_calibrationDataFolder);
    int matched = 0;
    for (std::uint32_t id : {1u, 2u})
        for (const auto& file : files)
            matched += file == std::vector<std::uint8_t>(Board(id).eeprom.begin(), Board(id).eeprom.end());
    EXPECT_EQ(matched, 2);
}

TEST_F(CalFinishTest, AFailedWriteKeepsTheWizardOpenAndNoKeepsTheData)
{
    CCalPropSheet sheet(sid::CalWizardCaption, nullptr, 0, WizardWatermark(), WizardHeaderMark(), false);
    ScriptedPrompts prompts;
    prompts.Dialog(kSheetId, [&](platform::Dialog& d) {
        CCalPropSheet& s = Sheet(d);
        NextTo(s, 265);
        ASSERT_TRUE(WaitForFinishPage(s));
        prompts.Answer(platform::IDNO, "overwrite your current calibration data");
        s.Click(platform::ID_WIZFINISH);
        EXPECT_EQ(ActiveId(s), 266);
        Board(2).eepromWritable = false;
        prompts.Answer(platform::IDYES, "overwrite your current calibration data");
        prompts.Answer(platform::IDOK, "Save calibration data failed");
        s.Click(platform::ID_WIZFINISH);
        EXPECT_EQ(ActiveId(s), 266);
        EXPECT_TRUE(s.IsOpen());
        s.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(prompts.Done());
    EXPECT_FALSE(sheet.RestartRequested());
    for (std::size_t i = eeprom::kCalTables; i < 512; ++i)
        ASSERT_EQ(Board(2).eeprom[i], 2) << i;
}

} // namespace
} // namespace korvel::test
