/*
 * Drives the disk benchmark wizard by clicks and typed text and checks what it shows, writes and
 * cleans up. OpenOptions goes from the welcome page to the options page, and RunOn fills that
 * page, starts a run and waits for page 250, after which the tests read the busy and finish pages
 * and the report files. Two tests replace the source of VolumeFacts, so that space, size limits
 * and write access don't depend on the machine. Message boxes are answered from a script, which
 * has to be filled before the click that raises them.
 */
#include "tools/bench/ui/DbmPropSheet.h"

#include "core/NumberFormat.h"
#include "platform/Format.h"
#include "platform/UiThreadCall.h"
#include "platform/ui/Ids.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tests/tools/bench/DiskBenchmarkFixture.h"
#include "tests/tools/bench/ReportParse.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace korvel::test;

namespace {

using platform::ID_WIZBACK;
using platform::ID_WIZNEXT;
using O = CDbmOptionsPage;

class DiskBenchmarkWizard : public DiskBenchmarkFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the sheet is built last so that it is constructed
        // with these settings already in the configuration.
        DiskBenchmarkFixture::SetUp();
        CConfig& c = CConfig::Instance();
        c.UpdateInterval_ms = 1;
        c.Pause_ms = 2; // every block a rate point
        sheet = std::make_unique<CDbmPropSheet>();
    }
    void TearDown() override
    {
        // The sheet goes before the base fixture, because destroying it still removes its work
        // folder.
        sheet.reset();
        DiskBenchmarkFixture::TearDown();
    }
    int ActiveId() const { return sheet->GetActivePage()->TemplateId(); }
    O& Options() { return sheet->OptionsPage(); }
    QComboBox* Drives() { return Options().Control<QComboBox>(O::IDC_DRIVE); }
    void Type(int id, const char* text) { Options().Control<QLineEdit>(id)->setText(text); }
    // The index of the drive mounted at root.
    int DriveAt(const std::string& root)
    {
        // The position in Drives() is also used as the index in the combo box, so the two lists
        // must keep the same order.
        const auto& drives = Options().Drives();
        for (std::size_t i = 0; i < drives.size(); ++i)
            if (drives[i].rootPath == root)
                return static_cast<int>(i);
        return -1;
    }
    void OpenOptions()
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(sheet->Create());
        sheet->Click(ID_WIZNEXT);
        ASSERT_EQ(ActiveId(), O::IDD);
    }
    // Options of a few small blocks on the drive; Next starts the run, which ends on 250.
    void RunOn(const std::string& root, const char* blockKb = "4", const char* blocks = "8")
    {
        Drives()->setCurrentIndex(DriveAt(root));
        Type(O::IDC_BLOCK_SIZE, blockKb);
        Type(O::IDC_BLOCKS, blocks);
        sheet->Click(ID_WIZNEXT);
        // Page 250 is reached after a cancelled or failed run as well as a complete one, so
        // callers still have to check the sentence.
        ASSERT_TRUE(WaitUntil([&] { return ActiveId() == 250; }));
    }
    std::string Sentence()
    {
        return sheet->FinishPage().Control<QTextEdit>(1914)->toPlainText().toStdString();
    }
    std::vector<std::filesystem::path> Reports() { return FilesIn(CGlobal::Instance().m_benchmarkFolder); }
    // Only the prefix of the name is compared, so a work folder left in the same place by another
    // run would count too.
    static bool HasWorkFolder(const std::filesystem::path& folder)
    {
        for (const auto& entry : FilesIn(folder))
            if (entry.filename().string().starts_with("KorvelTemp_"))
                return true;
        return false;
    }

    // Declared before the sheet, so that it is destroyed after it.
    ScriptedPrompts prompts;
    std::unique_ptr<CDbmPropSheet> sheet;
};

// The drive list: mount points that hold files, none under /proc or /sys; preselected by
// RootPath, else the AutoDMA folder's drive, else the user data folder's.
TEST_F(DiskBenchmarkWizard, DriveListOffersFileSystemsAndPreselects)
{
    // Each row removes one source of the preselection: an explicit root, then only the AutoDMA
    // folder, then neither, which leaves the drive of the user data folder, here "/".
    struct Case
    {
        std::string rootPath, autoDma, expected;
    } cases[] = {{"/dev/shm", "", "/dev/shm"}, {"", "/dev/shm", "/dev/shm"}, {"", "", "/"}};
    for (const Case& c : cases) {
        // Each row needs a new sheet with its root and folder set before OpenOptions, because the
        // preselection is checked right after the page opens.
        sheet = std::make_unique<CDbmPropSheet>();
        Options().DriveRoot = c.rootPath;
        CConfig::Instance().AutoDmaFolder = c.autoDma;
        OpenOptions();
        const auto& drives = Options().Drives();
        ASSERT_EQ(Drives()->count(), static_cast<int>(drives.size()));
        for (const auto& d : drives) {
            EXPECT_FALSE(d.rootPath.starts_with("/proc") || d.rootPath.starts_with("/sys")) << d.rootPath;
            EXPECT_NE(d.fileSystem, "devpts");
        }
        // A missing drive has to stop the test here: DriveAt would give -1, which is also the
        // current index of a combo box with nothing selected, so the last check could pass by
        // accident.
        ASSERT_GE(DriveAt("/dev/shm"), 0);
        EXPECT_EQ(Drives()->itemText(DriveAt("/dev/shm")).toStdString(), "RAM Disk (/dev/shm)");
        EXPECT_EQ(Drives()->currentIndex(), DriveAt(c.expected)) << c.rootPath << "|" << c.autoDma;
    }
    sheet->Click(platform::IDCANCEL);
}

// A file larger than the free space, or than the largest file of the volume's type, keeps the
// page with its message.
TEST_F(DiskBenchmarkWizard, RefusesFilesTheDriveCannotHold)
{
    OpenOptions();
    Drives()->setCurrentIndex(DriveAt("/dev/shm"));
    Type(O::IDC_BLOCK_SIZE, "1048576");
    Type(O::IDC_BLOCKS, "2147483647");
    // The block size is in KB, so the file is 2^20 x (2^31 - 1) x 2^10 bytes, about 2.3 x 10^18.
    // That fits in 64 bits but not in an int, hence the cast on the first factor.
    EXPECT_EQ(Options().Control<QLineEdit>(O::IDC_FILE_SIZE)->text().toStdString(),
              FormatByteCount(std::int64_t(1048576) * 2147483647 * 1024));
    prompts.Answer(platform::IDOK, "Insufficient disk space on destination volume");
    sheet->Click(ID_WIZNEXT);
    EXPECT_EQ(ActiveId(), O::IDD);

    // With 2^40 bytes free the space check passes, which leaves the file size limit of 2^32 - 1
    // bytes as the reason to refuse.
    VolumeFacts::SetSource([](const std::filesystem::path&) {
        VolumeFacts facts;
        facts.ok = true;
        facts.freeBytes = std::uint64_t(1) << 40;
        facts.maxFileSize = (std::int64_t(1) << 32) - 1;
        facts.fileSystem = "vfat";
        return facts;
    });
    // 1048576 KB x 4 blocks is 4294967296 bytes, exactly one more than the limit of 4294967295.
    Type(O::IDC_BLOCK_SIZE, "1048576");
    Type(O::IDC_BLOCKS, "4");
    prompts.Answer(platform::IDOK,
                   "The file size required is greater than the maximum file size allowable on "
                   "the destination volume.");
    sheet->Click(ID_WIZNEXT);
    EXPECT_EQ(ActiveId(), O::IDD);
    EXPECT_TRUE(prompts.Done());
    // Neither refusal may leave a work folder behind on the drive that was chosen.
    EXPECT_FALSE(HasWorkFolder("/dev/shm"));
    sheet->Click(platform::IDCANCEL);
}

// A run on the RAM disk: progress, the bold speed, the drive's rows, both reports read back,
// and no work file or folder left; Report... opens the HTML report.
TEST_F(DiskBenchmarkWizard, RunOnTheRamDiskWritesBothReports)
{
    OpenOptions();
    RunOn("/dev/shm");
    // The bar counts blocks, so its maximum is the 8 that RunOn types by default.
    auto* bar = sheet->BusyPage().Control<QProgressBar>(1700);
    EXPECT_EQ(bar->maximum(), 8);
    EXPECT_EQ(bar->value(), 8);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with". The tests below use the same idiom.
    EXPECT_EQ(sheet->BusyPage().Control<QLabel>(1701)->text().toStdString().rfind(
                  "Writing to disk /dev/shm ... ", 0),
              0u);
    const std::string sentence = Sentence();
    EXPECT_EQ(sentence.rfind("The average write speed was ", 0), 0u) << sentence;
    EXPECT_EQ(sentence.find('['), std::string::npos);
    // Sentence() returns plain text, so the bold speed can be seen only in the HTML, where weight
    // 700 is bold.
    EXPECT_NE(sheet->FinishPage().Control<QTextEdit>(1914)->toHtml().toStdString().find("font-weight:700"),
              std::string::npos);
    auto* list = sheet->FinishPage().Control<QTreeWidget>(1709);
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.push_back(list->topLevelItem(i)->text(0).toStdString() + "=" +
                       list->topLevelItem(i)->text(1).toStdString());
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0], "Drive Name=/dev/shm");
    EXPECT_EQ(rows[1], "Drive Type=RAM Disk");
    EXPECT_EQ(rows[2], "File System=tmpfs");
    EXPECT_EQ(sheet->BytesWritten(), 8 * 4096);
    EXPECT_FALSE(HasWorkFolder("/dev/shm"));
    EXPECT_TRUE(sheet->WorkFolder().empty());

    // The checks below rely on the order of this list: the HTML report first, the text report
    // second.
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].extension(), ".htm");
    EXPECT_EQ(reports[0].filename().string().rfind("Drive_shm_4_K_", 0), 0u) << reports[0];
    EXPECT_EQ(sheet->ReportPath(), reports[0].string());
    EXPECT_TRUE(sheet->ReportButton()->isVisible());
    sheet->OnCommand(CDbmPropSheet::kReportButtonId);
    ASSERT_EQ(prompts.OpenedUrls().size(), 1u);

    // These checks are skipped on a machine without Python's html.parser. Each table row is
    // compared as its cells joined by a tab.
    if (HavePython("html.parser")) {
        const auto parsed = Parse(reports[0], home.Root());
        ASSERT_GE(parsed.size(), 2u);
        EXPECT_EQ(parsed[1], "TITLE KorvelTech Disk Benchmark");
        const auto summary = Rows(parsed, "Table 1. Report summary");
        ASSERT_EQ(summary.size(), 9u);
        EXPECT_EQ(summary[1], "Bytes Per Block\t4 K");
        EXPECT_EQ(summary[2], "Blocks Per File\t8");
        EXPECT_EQ(summary[7], "Bytes Written\t" + FormatByteCount(8 * 4096));
        const auto drive = Rows(parsed, "Figure 2. Drive properties");
        ASSERT_GE(drive.size(), 7u);
        EXPECT_EQ(drive[1], "Drive Name\t/dev/shm");
        EXPECT_EQ(drive.back().rfind("Bytes Per Sector\t", 0), 0u);
        bool figure = false;
        // The chart is embedded in the page as a data URI, so the HTML report needs no image file
        // beside it.
        for (const auto& line : parsed)
            figure = figure || line.find("src=data:image/png;base64,") != std::string::npos;
        EXPECT_TRUE(figure);
    }
    // A user's browser opens it with its chart loaded.
    if (HaveChromium()) {
        const ChromiumPage page = OpenInHeadlessChromium(reports[0], "disk-benchmark-report");
        EXPECT_EQ(page.error, "");
        EXPECT_EQ(page.images, 1);
        EXPECT_EQ(page.imagesLoaded, 1);
        EXPECT_NE(page.dom.find("Table 1. Report summary"), std::string::npos);
    }
    // The text report, line by line.
    std::istringstream text(ReadFileBytes(reports[1]));
    std::vector<std::string> lines;
    // getline removes the LF and leaves the CR, which is checked and then cut off. For an empty
    // string the size minus 1 wraps to a huge count, and substr still returns an empty string.
    for (std::string line; std::getline(text, line);) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "CR LF line ends";
        lines.push_back(line.substr(0, line.size() - 1));
    }
    const std::vector<std::string> names{
        "Drive Name",      "Bytes Per Block", "Blocks Per File",
        "Benchmark Start", "Benchmark End",   "Benchmark Time",
        "Bytes To Write",  "Bytes Written",   "Average Write Speed (bytes/sec)"};
    ASSERT_GE(lines.size(), names.size() + 5);
    EXPECT_EQ(lines[0], "KorvelTech Disk Benchmark");
    // The width of 18 pads short names but cuts nothing, so the longer "Average Write Speed
    // (bytes/sec)" appears in full.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(lines[1 + i].rfind(platform::Format("%-*s \t", 18, names[i]), 0), 0u) << lines[1 + i];
    EXPECT_EQ(lines[1], platform::Format("%-*s \t%s", 18, "Drive Name", "/dev/shm"));
    EXPECT_EQ(lines[2], platform::Format("%-*s \t%s", 18, "Bytes Per Block", "4 K"));
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], platform::Format("%-*s \t%s", 18, "Time (sec)", "Write Speed"));
    EXPECT_EQ(lines[12], platform::Format("%-*s \t%s", 18, "--------", "-------------"));
    std::size_t points = 0;
    for (std::size_t i = 13; i < lines.size() && !lines[i].empty(); ++i, ++points) {
        double x = 0, y = 0;
        EXPECT_EQ(std::sscanf(lines[i].c_str(), "%lf \t%lg", &x, &y), 2) << lines[i];
        EXPECT_GT(y, 0);
    }
    EXPECT_GE(points, 1u);
    // Two lines follow the points: the blank one that ended the loop and one more.
    EXPECT_EQ(lines.size(), 13 + points + 2);
    sheet->Click(platform::IDCANCEL);
}

// "/" that the user may not write to: the work folder goes in the user data folder, made
// user-only, and goes when the sheet closes. Back and Next run again in a new folder.
TEST_F(DiskBenchmarkWizard, UnwritableRootUsesTheUserDataFolderAndRunsAgain)
{
    const std::filesystem::path data = CGlobal::Instance().m_userDataRoot;
    std::filesystem::create_directories(data);
    // Only "/" is reported as not writable, so the fallback is taken whatever rights the account
    // running the test has.
    VolumeFacts::SetSource([](const std::filesystem::path& path) {
        VolumeFacts facts;
        facts.ok = true;
        facts.freeBytes = std::uint64_t(1) << 40;
        facts.bytesPerSector = 4096;
        facts.writable = path != "/";
        return facts;
    });
    OpenOptions();
    Drives()->setCurrentIndex(DriveAt("/"));
    Type(O::IDC_BLOCK_SIZE, "4");
    Type(O::IDC_BLOCKS, "4");
    // Leaving the page with Back makes the folder too.
    sheet->Click(ID_WIZBACK);
    const std::filesystem::path first = sheet->WorkFolder();
    ASSERT_FALSE(first.empty());
    // parent_path() gives no trailing slash while the user data root ends in one, so it is added
    // before comparing.
    EXPECT_EQ(std::filesystem::path(first).parent_path().string() + "/", data.string());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    // Of the nine permission bits only the owner's read, write and search may be set.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    sheet->Click(ID_WIZNEXT);
    RunOn("/", "4", "4");
    // The run doesn't keep the folder that Back made; it is gone by the time the finish page
    // shows.
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(Sentence().rfind("The average write speed was ", 0), 0u);
    // Back from the finish page skips the busy page and lands on the options, ready for another
    // run.
    sheet->Click(ID_WIZBACK);
    EXPECT_EQ(ActiveId(), O::IDD);
    sheet->Click(ID_WIZNEXT);
    ASSERT_TRUE(WaitUntil([&] { return ActiveId() == 250; }));
    // Two runs with two reports each: the second run must not overwrite the files of the first.
    EXPECT_EQ(Reports().size(), 4u);
    sheet->Click(ID_WIZBACK);
    sheet->Click(ID_WIZBACK); // to the welcome page: a work folder was made for it
    const std::filesystem::path last = sheet->WorkFolder();
    ASSERT_FALSE(last.empty());
    // The sheet is destroyed without Cancel or Finish, so its destruction alone has to remove the
    // folder.
    sheet.reset();
    EXPECT_FALSE(std::filesystem::exists(last));
    EXPECT_FALSE(HasWorkFolder(data));
}

// Cancel after k blocks, and a write failing under a file-size limit: the sentence, then the
// speed reached.
TEST_F(DiskBenchmarkWizard, CancelAndFailedWriteKeepTheirSentenceBeforeTheSpeed)
{
    OpenOptions();
    CountingFile::Log fileLog;
    sheet->makeFile = [&] {
        auto file = std::make_unique<CountingFile>(fileLog);
        // The click is passed to the UI thread because widgets may be used only there. It has to
        // take effect before a fourth block is written, since exactly 3 writes of the 100 are
        // expected.
        file->onWrite = [this](int n) {
            if (n == 3)
                platform::CallOnUiThread([this] { sheet->Click(platform::IDCANCEL); });
        };
        return std::unique_ptr<IDiskBenchmarkFile>(std::move(file));
    };
    RunOn("/dev/shm", "4", "100");
    EXPECT_EQ(fileLog.writes, 3);
    EXPECT_EQ(sheet->BytesWritten(), 3 * 4096);
    EXPECT_EQ(Sentence().rfind("The benchmark was aborted. The average write speed was ", 0), 0u)
        << Sentence();

    // The factory captures the local log by reference and the sheet outlives this test body, so it
    // is cleared here. The next run then writes a real file, which the size limit can stop.
    sheet->makeFile = {};
    sheet->Click(ID_WIZBACK);
    {
        // 64 KB holds four blocks of 16 KB, so the fifth of the eight writes fails and 65536 bytes
        // count as written. The limit ends with this scope, once the run is over.
        FileSizeLimit limit(64 * 1024);
        RunOn("/dev/shm", "16", "8");
    }
    EXPECT_EQ(sheet->BytesWritten(), 4 * 16384);
    EXPECT_EQ(Sentence().rfind("The benchmark failed. The average write speed was ", 0), 0u) << Sentence();
    EXPECT_TRUE(log.HasLineStarting("[676] WriteFile failed -- "));
    sheet->Click(platform::IDCANCEL);
}

// Finish hands the options back to the opener.
TEST_F(DiskBenchmarkWizard, FinishReturnsTheOptions)
{
    // RunDiskBenchmarkWizard opens a sheet of its own, so the fixture's sheet is dropped first and
    // its helpers, which use that member, can't be called below.
    sheet.reset();
    // The handler is registered before the wizard is opened because it has to work the pages while
    // RunDiskBenchmarkWizard is still running.
    prompts.Dialog(2415, [&](platform::Dialog& d) {
        auto& s = static_cast<CDbmPropSheet&>(d);
        s.Click(ID_WIZNEXT);
        O& o = s.OptionsPage();
        const auto& drives = o.Drives();
        for (std::size_t i = 0; i < drives.size(); ++i)
            if (drives[i].rootPath == "/dev/shm")
                o.Control<QComboBox>(O::IDC_DRIVE)->setCurrentIndex(static_cast<int>(i));
        o.Control<QLineEdit>(O::IDC_BLOCK_SIZE)->setText("8");
        o.Control<QLineEdit>(O::IDC_BLOCKS)->setText("3");
        s.Click(ID_WIZNEXT);
        ASSERT_TRUE(WaitUntil([&] { return s.GetActivePage()->TemplateId() == 250; }));
        s.Click(platform::ID_WIZFINISH);
    });
    DiskBenchmarkOptions options;
    EXPECT_EQ(RunDiskBenchmarkWizard(nullptr, options), platform::ID_WIZFINISH);
    // The block size comes back in KB as typed, not in bytes.
    EXPECT_EQ(options.blockSize, 8);
    EXPECT_EQ(options.blocksPerFile, 3);
    EXPECT_EQ(options.rootPath, "/dev/shm");
}

} // namespace
