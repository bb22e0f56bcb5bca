#include "tools/bench/ui/DvPropSheet.h"

#include "core/WindowPos.h"
#include "platform/Format.h"
#include "platform/ui/Ids.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tests/tools/bench/DiskBenchmarkFixture.h"
#include "tests/tools/bench/TestCaptureFile.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>

#include <map>
#include <sstream>

using namespace korvel::test;

namespace {

using platform::ID_WIZBACK;
using platform::ID_WIZNEXT;

class DataVerificationWizard : public DiskBenchmarkFixture
{
protected:
    void SetUp() override
    {
        DiskBenchmarkFixture::SetUp();
        sheet = std::make_unique<CDvPropSheet>();
        sheet->loadCapture = [this](const std::string& path, int buffer, int record, std::uint32_t sample) {
            loads.push_back(path + " " + std::to_string(buffer) + " " + std::to_string(record) + " " +
                            std::to_string(sample));
        };
        ASSERT_TRUE(sheet->Create());
        ASSERT_EQ(sheet->WizardButtons(), platform::PSWIZB_NEXT);
        sheet->Click(ID_WIZNEXT);
        ASSERT_EQ(ActiveId(), CDvFilePage::IDD);
    }
    void TearDown() override
    {
        sheet.reset();
        DiskBenchmarkFixture::TearDown();
    }
    int ActiveId() const { return sheet->GetActivePage()->TemplateId(); }
    std::filesystem::path File() const { return home.Root() / "data file.kvb"; }
    // The glitched sine: one channel, 8 buffers of 1024 samples, three samples rewritten.
    void WriteGlitchedSine()
    {
        TestCapture t;
        t.perBoard = 2;
        t.code = [](std::uint32_t, std::int64_t p) {
            static const std::map<std::int64_t, int> glitches{{1000, +3000}, {5000, -4000}, {7777, +2500}};
            const auto g = glitches.find(p);
            return SineCode(p, 128.0) + (g == glitches.end() ? 0 : g->second);
        };
        t.Write(File());
    }
    void ChooseFile(const std::string& path, int task)
    {
        CDvFilePage& page = sheet->FilePage();
        page.Control<QLineEdit>(CDvFilePage::IDC_PATH)->setText(QString::fromStdString(path));
        page.Control<QRadioButton>(task ? CDvFilePage::IDC_PULSE : CDvFilePage::IDC_VERIFY)->setChecked(true);
    }
    // From the file page through the options to the results page.
    void Verify(const char* level = "5", const char* errors = "1000")
    {
        ChooseFile(File().string(), 0);
        sheet->Click(ID_WIZNEXT);
        ASSERT_EQ(ActiveId(), CDvOptionsPage::IDD);
        CDvOptionsPage& o = sheet->OptionsPage();
        o.Control<QLineEdit>(CDvOptionsPage::IDC_ERROR_LEVEL)->setText(level);
        o.Control<QLineEdit>(CDvOptionsPage::IDC_ERRORS)->setText(errors);
        sheet->Click(ID_WIZNEXT);
        ASSERT_TRUE(WaitUntil([&] { return ActiveId() == CDvResultsPage::IDD; }));
    }
    QTreeWidget* List() { return sheet->ResultsPage().Control<QTreeWidget>(CDvResultsPage::IDC_LIST); }
    std::string Summary()
    {
        return sheet->ResultsPage().Control<QLabel>(CDvResultsPage::IDC_SUMMARY)->text().toStdString();
    }
    std::vector<std::string> Row(int i)
    {
        std::vector<std::string> cells;
        for (int c = 0; c < List()->columnCount(); ++c)
            cells.push_back(List()->topLevelItem(i)->text(c).toStdString());
        return cells;
    }
    std::filesystem::path Report(int n = 0) const
    {
        return home.Root() / (n == 0 ? std::string("data file-dv-report.txt")
                                     : "data file-dv-report-" + std::to_string(n) + ".txt");
    }

    ScriptedPrompts prompts;
    std::unique_ptr<CDvPropSheet> sheet;
    std::vector<std::string> loads;
};

// Leaving the file page: a path is needed, and a header of 8 to 16 bits.
TEST_F(DataVerificationWizard, FilePageRefusesNoFileAndOddBits)
{
    prompts.Answer(platform::IDOK, "Please select a file.");
    sheet->Click(ID_WIZNEXT);
    EXPECT_EQ(ActiveId(), CDvFilePage::IDD);
    for (std::uint32_t bits : {7u, 17u}) {
        TestCapture t;
        t.bits = bits;
        t.code = [](std::uint32_t, std::int64_t) { return 0u; };
        t.Write(File());
        ChooseFile(File().string(), 0);
        prompts.Answer(platform::IDOK, "Invalid acquisition file");
        sheet->Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(), CDvFilePage::IDD) << bits;
    }
    EXPECT_TRUE(log.HasLineStarting("[1065] Invalid bits per sample 17"));
    EXPECT_TRUE(prompts.Done());
}

// A run over three rewritten samples: three rows, the summary, a report with Table 3's rows;
// sorting, a row click, Back with nothing changed (no new run, no new report), then a second
// report of the file named -1.
TEST_F(DataVerificationWizard, RunListsTheMismatchesAndWritesTheReport)
{
    WriteGlitchedSine();
    Verify("2");
    EXPECT_EQ(sheet->OptionsPage().ErrorLsb, 655u);
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_EQ(List()->headerItem()->text(1).toStdString(), "Sample");
    const std::vector<std::string> first = Row(0);
    EXPECT_EQ(first[0], "1");
    EXPECT_EQ(first[1], "1001");
    EXPECT_EQ(first[3], platform::Format("%04X", SineCode(1000, 128.0) + 3000));
    EXPECT_EQ(first[4], platform::Format("%.4g %%", sheet->Entries()[0].errorPercent));
    EXPECT_EQ(Row(1)[0], "5");
    EXPECT_EQ(Row(1)[1], "905");
    EXPECT_EQ(Summary(), "3 of 8.192 K sample values were 2% or greater from ideal\n");
    EXPECT_TRUE(sheet->ReportButton()->isVisible());
    ASSERT_TRUE(std::filesystem::exists(Report()));
    EXPECT_EQ(sheet->ReportPath(), Report().string());

    // Table 3 of the report: the three entries in order.
    std::istringstream text(ReadFileBytes(Report()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0)));
    const auto table = std::find(lines.begin(), lines.end(), "Table 3. Error details");
    ASSERT_NE(table, lines.end());
    ASSERT_GE(lines.end() - table, 5);
    std::istringstream row(*(table + 2));
    long entry = 0, inFile = 0, buffer = 0, inBuffer = 0, ideal = 0, actual = 0, error = 0;
    row >> entry >> inFile >> buffer >> inBuffer >> ideal >> actual >> error;
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(inFile, 1001);
    EXPECT_EQ(buffer, 1);
    EXPECT_EQ(inBuffer, 1001);
    EXPECT_EQ(actual, long(SineCode(1000, 128.0) + 3000));
    EXPECT_EQ(error, actual - ideal);
    // Signal amplitude and average in LSB, from the first block's extremes.
    const auto amplitude = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Signal amplitude"); });
    ASSERT_NE(amplitude, lines.end());
    EXPECT_NE(amplitude->find(std::to_string(sheet->Results().largestCode - sheet->Results().smallestCode) +
                              " lsb"),
              std::string::npos);
    EXPECT_NEAR(sheet->Results().largestCode - sheet->Results().smallestCode, 24000, 2);

    // The Error column: negatives first, then the other way.
    sheet->ResultsPage().SortBy(4);
    EXPECT_LT(sheet->Entries()[0].errorPercent, 0);
    sheet->ResultsPage().SortBy(4);
    EXPECT_GT(sheet->Entries()[0].errorPercent, 0);
    EXPECT_GT(sheet->Entries()[0].errorPercent, sheet->Entries()[1].errorPercent);
    // A header click sorts the list; each column keeps its own direction.
    QHeaderView* header = List()->header();
    emit header->sectionClicked(0);
    EXPECT_EQ(Row(0)[0], "1");
    EXPECT_EQ(Row(2)[0], "8");
    emit header->sectionClicked(0);
    EXPECT_EQ(Row(0)[0], "8");
    emit header->sectionClicked(4);
    EXPECT_GT(sheet->Entries()[0].errorPercent, sheet->Entries()[1].errorPercent);
    EXPECT_EQ(Row(0)[4], platform::Format("%.4g %%", sheet->Entries()[0].errorPercent));

    // A row click loads that mismatch.
    sheet->ResultsPage().OnRowClicked(2);
    ASSERT_EQ(loads.size(), 1u);
    const DV_ENTRY& clicked = sheet->Entries()[2];
    EXPECT_EQ(loads[0], File().string() + " " + std::to_string(clicked.buffer) + " 0 " +
                            std::to_string(clicked.sampleInRecord));

    // Back and forward with nothing changed: the previous results, no second report.
    sheet->Click(ID_WIZBACK);
    EXPECT_EQ(ActiveId(), CDvFilePage::IDD);
    EXPECT_FALSE(sheet->ReportButton()->isVisible());
    Verify("2");
    EXPECT_TRUE(sheet->Skipped());
    EXPECT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_FALSE(std::filesystem::exists(Report(1)));
    // Another level is another run, and another report of the file.
    sheet->Click(ID_WIZBACK);
    Verify("3");
    EXPECT_FALSE(sheet->Skipped());
    EXPECT_TRUE(std::filesystem::exists(Report(1)));
    sheet->Click(ID_WIZNEXT);
    EXPECT_EQ(ActiveId(), CDvFinishPage::IDD);
    EXPECT_EQ(sheet->WizardButtons(), platform::PSWIZB_BACK | platform::PSWIZB_FINISH);
    sheet->Click(ID_WIZBACK);
    EXPECT_EQ(ActiveId(), CDvFilePage::IDD);
}

// The run's failures as the summary shows them.
TEST_F(DataVerificationWizard, FailuresShowAsErrorLines)
{
    WriteGlitchedSine();
    Verify("2");
    sheet->Click(ID_WIZBACK);
    Verify("2", "1");
    EXPECT_EQ(
        Summary(),
        "Error: Stopped at maximum error count.\n1 of 1001 sample values were 2% or greater from ideal\n");
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    // Back to the options of the last completed run: measured again, not the failed run's
    // results shown as its own.
    sheet->Click(ID_WIZBACK);
    Verify("2");
    EXPECT_FALSE(sheet->Skipped());
    EXPECT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_EQ(Summary(), "3 of 8.192 K sample values were 2% or greater from ideal\n");
    // The file gone after its header was checked.
    sheet->Click(ID_WIZBACK);
    ChooseFile(File().string(), 0);
    sheet->Click(ID_WIZNEXT);
    std::filesystem::remove(File());
    sheet->OptionsPage().Control<QLineEdit>(CDvOptionsPage::IDC_ERRORS)->setText("7");
    sheet->Click(ID_WIZNEXT);
    ASSERT_TRUE(WaitUntil([&] { return ActiveId() == CDvResultsPage::IDD; }));
    EXPECT_EQ(Summary(), "Error: Open file failed -- 2");
    EXPECT_EQ(List()->topLevelItemCount(), 0);
}

// Pulse measurement: the bins and their summary; unchanged options skip; a disabled channel.
TEST_F(DataVerificationWizard, PulseMeasurementShowsTheBins)
{
    TestCapture t;
    t.perBoard = 2;
    t.disabled = {1};
    t.code = [](std::uint32_t, std::int64_t p) { return (p % 100) < 50 ? 0xE000u : 0x2000u; };
    t.Write(File());
    auto measure = [&](const char* channel) {
        ChooseFile(File().string(), 1);
        sheet->Click(ID_WIZNEXT);
        ASSERT_EQ(ActiveId(), CPmOptionsPage::IDD);
        sheet->PulseOptionsPage().Control<QLineEdit>(CPmOptionsPage::IDC_CHANNEL)->setText(channel);
        sheet->Click(ID_WIZNEXT);
        ASSERT_TRUE(WaitUntil([&] { return ActiveId() == CPmResultsPage::IDD; }));
    };
    measure("1");
    auto* list = sheet->PulseResultsPage().Control<QTreeWidget>(CPmResultsPage::IDC_LIST);
    ASSERT_EQ(list->topLevelItemCount(), 1)
        << sheet->PulseResultsPage().Control<QLabel>(CPmResultsPage::IDC_SUMMARY)->text().toStdString();
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "100 samples/cycle (100 \u00b5s)");
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "80 cycles (100.0%)");
    const std::string summary =
        sheet->PulseResultsPage().Control<QLabel>(CPmResultsPage::IDC_SUMMARY)->text().toStdString();
    EXPECT_EQ(summary.rfind("Signal 80 cycles @ 100 samples/cycle (", 0), 0u) << summary;
    EXPECT_TRUE(std::filesystem::exists(home.Root() / "data file-pm-report.txt"));
    sheet->Click(ID_WIZBACK);
    measure("1");
    EXPECT_TRUE(sheet->Skipped());
    sheet->Click(ID_WIZBACK);
    measure("2");
    EXPECT_EQ(sheet->PulseResultsPage().Control<QLabel>(CPmResultsPage::IDC_SUMMARY)->text().toStdString(),
              "Error: Channel 2 disabled");
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // After the failed run the first options are measured again, not skipped.
    sheet->Click(ID_WIZBACK);
    measure("1");
    EXPECT_FALSE(sheet->Skipped());
    EXPECT_EQ(list->topLevelItemCount(), 1);
}

// The opener's options go in and, once a run was started, come back as the user left them.
TEST_F(DataVerificationWizard, OptionsComeBackAfterARun)
{
    sheet.reset();
    WriteGlitchedSine();
    VerificationOptions options;
    options.path = File().string();
    options.errorLevel = 2;
    options.channel = 1;
    prompts.Dialog(2572, [&](platform::Dialog& d) {
        auto& s = static_cast<CDvPropSheet&>(d);
        s.Click(ID_WIZNEXT);
        EXPECT_EQ(s.FilePage().Control<QLineEdit>(CDvFilePage::IDC_PATH)->text().toStdString(),
                  File().string());
        s.Click(ID_WIZNEXT);
        s.OptionsPage().Control<QLineEdit>(CDvOptionsPage::IDC_BUFFER)->setText("8");
        s.Click(ID_WIZNEXT);
        ASSERT_TRUE(WaitUntil([&] { return s.GetActivePage()->TemplateId() == CDvResultsPage::IDD; }));
        s.Click(ID_WIZNEXT);
        s.Click(platform::ID_WIZFINISH);
    });
    int refreshed = 0;
    EXPECT_TRUE(RunDataVerificationWizard(nullptr, options, {}, [&] { ++refreshed; }));
    EXPECT_EQ(options.kSamplesPerBuffer, 8u);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(prompts.Done());
}

// The sheet opens at the stored corner (pulled inside the work area; centred when none is
// stored) and, when it goes, stores where the user left it.
TEST_F(DataVerificationWizard, OpensAtTheStoredCornerAndStoresWhereItWasLeft)
{
    sheet.reset();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        QPoint stored;
        const char* what;
    };
    const Case cases[] = {{area.topLeft() + QPoint(30, 20), "inside"},
                          {area.bottomRight() + QPoint(200, 200), "beyond the bottom right"},
                          {QPoint(-1, -1), "none stored"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWindowPos position{c.stored.x(), c.stored.y(), "VerifyPropSheet"};
        VerificationOptions options;
        options.windowPosition = &position;
        QRect shown;
        prompts.Dialog(2572, [&](platform::Dialog& d) {
            // Shown, the sheet takes its final size and is pulled inside once more.
            QCoreApplication::processEvents();
            shown = d.frameGeometry();
            d.move(area.topLeft() + QPoint(50, 60));
            d.Click(platform::IDCANCEL);
        });
        EXPECT_FALSE(RunDataVerificationWizard(nullptr, options, {}, {}));
        EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y();
        if (c.stored.x() == -1) {
            // Centred by its laid-out size; showing may grow it by a few pixels.
            EXPECT_LE((shown.center() - area.center()).manhattanLength(), 6);
        } else if (area.contains(c.stored)) {
            EXPECT_EQ(shown.topLeft(), c.stored);
        } else {
            EXPECT_EQ(shown.right(), area.right());
            EXPECT_EQ(shown.bottom(), area.bottom());
        }
        EXPECT_EQ(QPoint(position.x, position.y), area.topLeft() + QPoint(50, 60));
        EXPECT_TRUE(prompts.Done());
    }
}

} // namespace
