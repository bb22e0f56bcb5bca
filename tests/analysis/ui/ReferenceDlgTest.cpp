/*
 * Runs the reference dialog against a fake host with two channels and the process-wide CConfig,
 * whose ReferenceChannels blocks receive what Apply and OK store. The fixture opens the dialog on
 * one channel, and the tests set its controls by ID, click buttons, and compare the config block,
 * the enabled state of controls and the host's channels. SetUp copies the whole configuration and
 * TearDown puts it back, because the singleton outlives a test. Questions, messages and nested
 * dialogs are answered by ScriptedPrompts, which must be loaded before the click that raises them.
 */
#include "analysis/ui/ReferenceDlg.h"

#include "analysis/ReferenceChannel.h"
#include "analysis/ui/IReferenceDlgHost.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ReferenceChannelConfig.h"
#include "files/ui/ImportDialogHost.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace korvel::test;
namespace fs = std::filesystem;

namespace {

// Stands in for the window that owns the reference channels. The dialog reaches them only by
// pointers into this object, so the host has to outlive the dialog. The counters record the
// callbacks.
class FakeHost : public IReferenceDlgHost
{
public:
    FakeHost()
    {
        for (int k = 0; k < 2; ++k)
            channels[k].Init(k);
    }
    void ReferenceUpdateAllPanels() override { ++panels; }
    void ReferenceSettingsChanged() override { ++changes; }
    void ReferenceRefreshDisplay() override { ++refreshes; }
    // Indexes outside 0 and 1 give a null pointer instead of reaching past the array.
    CReferenceChannel* ReferenceChannel(int k) override { return k >= 0 && k < 2 ? &channels[k] : nullptr; }

    CReferenceChannel channels[2];
    int panels = 0;
    int changes = 0;
    int refreshes = 0;
};

// A text record file of 16 samples.
fs::path WriteRecord(const fs::path& path)
{
    // Binary mode keeps the written "\r\n" as it is; a text stream on Windows would turn it into
    // "\r\r\n".
    std::ofstream f(path, std::ios::binary);
    f << "[KorvelData]\r\nFile Version, 1\r\nCreator, KorvelDSO\r\nCreator Version, 1\r\n"
         "Creation Date, 2026/01/01\r\nCreation Time, 00:00:00.000\r\n\r\n[Acquisition Settings]\r\n"
         "Bits Per Sample, 8\r\nBytes Per Sample, 1\r\nSamples Per Record, 16\r\nSamples Per Second, 1000\r\n"
         "Records Per Capture, 1\r\nTrigger Delay In Samples, 0\r\nPre-Trigger Samples, 0\r\n\r\n"
         "[Channel 0 Settings]\r\nDisabled, 0\r\nInput Range (volts), 8\r\nOffset (volts), 0\r\n"
         "Probe Attenuation, 1\r\n\r\n[Record 0 Timestamp]\r\nTimestamp High, 0\r\nTimestamp Low, 0\r\n"
         "Timestamp (sec), 0\r\n\r\n[Acquisition Data]\r\nFirst Sample, 0\r\nSample Count, 16\r\n\r\n"
         "[Sample, Time (sec), Value, Volts]\r\n";
    // Values run from 100 to 115 and fit the 8 bits declared above. The loop count has to agree
    // with the "Sample Count, 16" and "Samples Per Record, 16" lines of the header.
    for (int i = 0; i < 16; ++i)
        f << i << ", 0.000000000, " << 100 + i << ", 0.000000\r\n";
    f << "\r\n";
    return path;
}

class ReferenceDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A full copy of the singleton, taken before the first change so that TearDown can restore
        // all of it.
        m_saved = std::make_unique<CConfig>(CConfig::Instance());
        CConfig& c = CConfig::Instance();
        c.ReferenceChannelCount = 2;
        // Channel letters count up from this one, so the two channels become R and S.
        c.FirstReferenceLetter = 'R';
        c.ViewMode = 0;
        c.DisableMemoryMappedFiles = true;
        c.LimitAllocPerChannel = false;
        for (auto& r : c.ReferenceChannels) {
            // Fresh blocks drop labels, paths and file parameters from the real configuration.
            // Tests that need an enabled channel untick the box or set the block themselves.
            r = CReferenceChannelConfig{};
            r.Disabled = true;
        }
        // The spectrum test compares against DbDivTable, so the tables have to exist before a
        // dialog opens.
        CGlobal::Instance().BuildValueTables();
        m_host = std::make_unique<FakeHost>();
        m_file = WriteRecord(m_home.Root() / "wave.txt");
        // The program's reader host, as the main window registers it.
        SetReferenceReaderHost(&m_readerHost);
    }
    void TearDown() override
    {
        // The dialog goes first because it was given the raw host pointer. A dialog already
        // destroyed has cleared the QPointer, so it is not deleted twice.
        if (m_dlg)
            delete m_dlg.data();
        m_host.reset();
        // Unregistered here because m_readerHost is a member and dies with the fixture, while the
        // registration is global.
        SetReferenceReaderHost(nullptr);
        CConfig::Instance() = *m_saved;
    }
    // Opens the dialog on a channel, which must be set before Create(). A second call overwrites
    // m_dlg, and TearDown deletes only the dialog held there, so close the earlier one first.
    CReferenceDlg& Open(int channel = 0)
    {
        m_dlg = new CReferenceDlg(m_host.get());
        m_dlg->SelectedChannel = channel;
        // EXPECT, not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns a reference.
        EXPECT_TRUE(m_dlg->Create());
        return *m_dlg;
    }
    CReferenceChannelConfig& Block(int k) { return CConfig::Instance().ReferenceChannels[k]; }
    // Brings the Disable box to the wanted state. click() also emits clicked(), which setChecked()
    // does not; since a click toggles, it is made only when the state differs.
    static void Tick(CReferenceDlg& d, bool on)
    {
        auto* box = d.Control<QCheckBox>(CReferenceDlg::IDC_DISABLE);
        if (box->isChecked() != on)
            box->click();
    }
    // setText() emits textChanged but not textEdited, so the dialog has to notice edits without
    // relying on the latter.
    static void Type(CReferenceDlg& d, int id, const std::string& text)
    {
        d.Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    static bool Enabled(CReferenceDlg& d, int id) { return d.Item(id)->isEnabled(); }

    TempHome m_home;
    std::unique_ptr<CConfig> m_saved;
    std::unique_ptr<FakeHost> m_host;
    CImportDialogHost m_readerHost{nullptr, CImportDialogHost::CurrentBoardFacts()};
    // Becomes null when the dialog is destroyed, which lets tests and TearDown ask whether it
    // still exists.
    QPointer<CReferenceDlg> m_dlg;
    fs::path m_file;
};

TEST_F(ReferenceDlgTest, TheChannelListNamesTheReferencesByTheirLetters)
{
    CReferenceDlg& d = Open(1);
    QComboBox* channels = d.Control<QComboBox>(CReferenceDlg::IDC_CHANNEL);
    ASSERT_EQ(channels->count(), 2);
    EXPECT_EQ(channels->itemText(0).toStdString(), "Ref R");
    EXPECT_EQ(channels->itemText(1).toStdString(), "Ref S");
    EXPECT_EQ(channels->currentIndex(), 1);
    EXPECT_EQ(d.windowTitle().toStdString(), "Configure Reference");
    // Disabled: the display and file controls are off, Apply too.
    EXPECT_FALSE(Enabled(d, CReferenceDlg::IDC_STYLE));
    EXPECT_FALSE(Enabled(d, CReferenceDlg::IDC_FILE));
    EXPECT_FALSE(Enabled(d, CReferenceDlg::IDC_APPLY));
}

// Follows one channel through four Apply clicks. A load happens when the channel is enabled and
// the parameters of its path are not known; a change of label alone does not touch the samples.
TEST_F(ReferenceDlgTest, ApplyLoadsANewFileAndKeepsItForDisplayOnlyChanges)
{
    CReferenceDlg& d = Open();
    // Disabled: display fields and path are stored, nothing loads.
    Type(d, CReferenceDlg::IDC_LABEL, "first");
    Type(d, CReferenceDlg::IDC_FILE, m_file.string());
    EXPECT_TRUE(Enabled(d, CReferenceDlg::IDC_APPLY));
    d.Click(CReferenceDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).Label, "first");
    EXPECT_EQ(Block(0).Path, m_file.string());
    EXPECT_FALSE(Block(0).HaveFileParams);
    EXPECT_FALSE(m_host->channels[0].IsLoaded());
    EXPECT_FALSE(Enabled(d, CReferenceDlg::IDC_APPLY));

    // Enabled with a path whose parameters are unknown: the file loads.
    Tick(d, false);
    EXPECT_TRUE(Enabled(d, CReferenceDlg::IDC_FILE));
    EXPECT_FALSE(Enabled(d, CReferenceDlg::IDC_PROPERTIES));
    d.Click(CReferenceDlg::IDC_APPLY);
    EXPECT_TRUE(m_host->channels[0].IsLoaded());
    EXPECT_TRUE(Block(0).HaveFileParams);
    EXPECT_FALSE(Block(0).Disabled);
    EXPECT_TRUE(Enabled(d, CReferenceDlg::IDC_PROPERTIES));

    // Only the label: no reload (the channel freed meanwhile stays empty).
    m_host->channels[0].Free();
    Type(d, CReferenceDlg::IDC_LABEL, "second");
    d.Click(CReferenceDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).Label, "second");
    EXPECT_TRUE(Block(0).HaveFileParams);
    EXPECT_FALSE(m_host->channels[0].IsLoaded());

    // Another path: the parameters go and the new file loads.
    const fs::path other = WriteRecord(m_home.Root() / "other.txt");
    Type(d, CReferenceDlg::IDC_FILE, other.string());
    // Properties goes off as soon as another path is typed, before Apply, since the known
    // parameters belong to the old file.
    EXPECT_FALSE(Enabled(d, CReferenceDlg::IDC_PROPERTIES));
    d.Click(CReferenceDlg::IDC_APPLY);
    EXPECT_EQ(Block(0).Path, other.string());
    EXPECT_TRUE(Block(0).HaveFileParams);
    EXPECT_TRUE(m_host->channels[0].IsLoaded());
    // Four Apply clicks were made; the lower bound leaves the exact number of notifications open.
    EXPECT_GE(m_host->changes, 3);
}

TEST_F(ReferenceDlgTest, LoadFailuresTellWhyAndLeaveTheChannelDisabled)
{
    const fs::path bad = m_home.Root() / "bad.txt";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the dialog reads it. It claims version 2 and ends after two lines.
    std::ofstream(bad) << "[KorvelData]\r\nFile Version, 2\r\n";
    struct Case
    {
        std::string path;
        std::string message;
    };
    // An empty path, a missing file and a file that cannot be parsed. The last two messages carry
    // the path on a second line.
    const std::vector<Case> cases = {
        {"", "Please select a file."},
        {(m_home.Root() / "gone.bin").string(), "File not found.\n" + (m_home.Root() / "gone.bin").string()},
        {bad.string(), "Unable to load file as reference:\n" + bad.string()},
    };
    CReferenceDlg& d = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A failed load leaves the block disabled, so the starting state is rebuilt for each
        // round. The old path differs from all three typed ones.
        Block(0).Disabled = false;
        Block(0).Path = "/old/path.bin";
        Block(0).HaveFileParams = false;
        // Brings the changed block into the controls; without it the dialog would still show the
        // state of the previous round.
        d.FillChannelCombo();
        Type(d, CReferenceDlg::IDC_FILE, c.path);
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, c.message);
        d.Click(platform::IDOK);
        EXPECT_TRUE(prompts.Done());
        // ASSERT because the next round uses d again, which would dangle if the dialog had closed.
        ASSERT_TRUE(m_dlg); // stays open
        EXPECT_TRUE(Block(0).Disabled);
        EXPECT_FALSE(Block(0).HaveFileParams);
    }
}

TEST_F(ReferenceDlgTest, TheSpectrumViewScalesInDecibels)
{
    // Set before Open(), so that the dialog is built for the spectrum view.
    CConfig::Instance().ViewMode = 1;
    // Two different indexes show which one the scale list uses: 3 means the decibel item, 7 would
    // mean the volts item.
    Block(0).VoltsPerDivListItem = 7;
    Block(0).DbPerDivListItem = 3;
    CReferenceDlg& d = Open();
    QComboBox* scale = d.Control<QComboBox>(CReferenceDlg::IDC_SCALE);
    EXPECT_NE(scale->itemText(0).toStdString().find("dB"), std::string::npos);
    EXPECT_EQ(scale->currentIndex(), 3);
    EXPECT_FALSE(Enabled(d, CReferenceDlg::IDC_APPLY));
    scale->setCurrentIndex(1);
    EXPECT_TRUE(Enabled(d, CReferenceDlg::IDC_APPLY));
    d.Click(CReferenceDlg::IDC_APPLY);
    // The list index and the value it stands for are stored together: index 1 goes with
    // DbDivTable[1]. The volts item stays at 7.
    EXPECT_EQ(Block(0).DbPerDivListItem, 1);
    EXPECT_EQ(Block(0).DbPerDivision, CGlobal::Instance().DbDivTable[1].m_value);
    EXPECT_EQ(Block(0).VoltsPerDivListItem, 7);
}

// Goes through the three answers: Cancel stays and keeps the edit, No switches and drops it, Yes
// stores it and then switches. The question names the channel being left, not the one chosen.
TEST_F(ReferenceDlgTest, SwitchingWithUnappliedChangesAsksAboutTheChannelLeft)
{
    CReferenceDlg& d = Open();
    Type(d, CReferenceDlg::IDC_LABEL, "pending");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDCANCEL, "Apply changes to Ref R configuration?");
        d.SelectChannel(1);
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_EQ(d.Control<QComboBox>(CReferenceDlg::IDC_CHANNEL)->currentIndex(), 0);
    EXPECT_EQ(d.ShownChannel(), 0);
    EXPECT_EQ(d.ItemText(CReferenceDlg::IDC_LABEL), "pending");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDNO, "Apply changes to Ref R configuration?");
        // Takes the way of a user, through the list. Cancel put the list back to index 0, so
        // choosing 1 is a real change and raises the question again.
        d.Control<QComboBox>(CReferenceDlg::IDC_CHANNEL)->setCurrentIndex(1);
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_EQ(d.ShownChannel(), 1);
    EXPECT_EQ(Block(0).Label, "");
    {
        ScriptedPrompts prompts;
        Type(d, CReferenceDlg::IDC_LABEL, "kept");
        prompts.Answer(platform::IDYES, "Apply changes to Ref S configuration?");
        d.SelectChannel(0);
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_EQ(Block(1).Label, "kept");
    EXPECT_EQ(d.ShownChannel(), 0);
}

TEST_F(ReferenceDlgTest, OkAppliesAndClosesCancelDropsTheChanges)
{
    CReferenceDlg& d = Open();
    Type(d, CReferenceDlg::IDC_LABEL, "dropped");
    d.Click(platform::IDCANCEL);
    // Runs what closing has queued before the block is checked and the next dialog is opened.
    QApplication::processEvents();
    EXPECT_EQ(Block(0).Label, "");
    CReferenceDlg& e = Open();
    Type(e, CReferenceDlg::IDC_LABEL, "stored");
    e.Click(platform::IDOK);
    QApplication::processEvents();
    EXPECT_EQ(Block(0).Label, "stored");
}

} // namespace

TEST_F(ReferenceDlgTest, PropertiesEditTheStoredFileParametersInTheImportDialog)
{
    CReferenceDlg& d = Open();
    Type(d, CReferenceDlg::IDC_FILE, m_file.string());
    Tick(d, false);
    d.Click(CReferenceDlg::IDC_APPLY);
    ASSERT_TRUE(Block(0).HaveFileParams);
    ScriptedPrompts prompts;
    // The two scripted dialogs are used in order: OK for the first click on Properties, Cancel for
    // the second.
    prompts.Dialog(187, [&](platform::Dialog& dlg) {
        // Bits, bytes and the count are the file's own.
        EXPECT_FALSE(dlg.Item(1301)->isEnabled());
        EXPECT_FALSE(dlg.Item(1314)->isEnabled());
        EXPECT_EQ(dlg.ItemText(1307), "16");
        dlg.Control<QLineEdit>(1307)->setText("32");
        dlg.Control<QLineEdit>(1309)->setText("20000");
        dlg.Control<QLineEdit>(1312)->setText("8");
        dlg.Click(platform::IDOK);
    });
    prompts.Dialog(187, [&](platform::Dialog& dlg) { dlg.Click(platform::IDCANCEL); });
    d.Click(CReferenceDlg::IDC_PROPERTIES);
    // Typed values arrive in the block: field 1307 as the record length, 1309 as the rate, 1312 as
    // the first sample. SampleCount stays 16.
    EXPECT_EQ(Block(0).SamplesPerRecord, 32u);
    EXPECT_EQ(Block(0).SamplesPerSecond, 20000.0);
    EXPECT_EQ(Block(0).FirstSample, 8u);
    EXPECT_EQ(Block(0).SampleCount, 16u);
    // Cancel keeps them.
    d.Click(CReferenceDlg::IDC_PROPERTIES);
    EXPECT_EQ(Block(0).SamplesPerRecord, 32u);
    EXPECT_TRUE(prompts.Done());
}

TEST_F(ReferenceDlgTest, ApplyAsksForTheParametersOfANumbersFile)
{
    const fs::path csv = m_home.Root() / "numbers.csv";
    {
        // Twenty bare numbers, 100 to 119, without a header that could supply the sample rate or
        // the range.
        std::ofstream f(csv, std::ios::binary);
        for (int i = 0; i < 20; ++i)
            f << 100 + i << "\r\n";
    }
    CReferenceDlg& d = Open();
    Tick(d, false);
    Type(d, CReferenceDlg::IDC_FILE, csv.string());
    ScriptedPrompts prompts;
    // Registered before Apply, because the import dialog opens inside that click and the load goes
    // on with what it returns.
    prompts.Dialog(187, [&](platform::Dialog& dlg) {
        EXPECT_EQ(dlg.ItemText(1314), "20");
        EXPECT_EQ(dlg.ItemText(1301), "8");
        dlg.Control<QLineEdit>(1309)->setText("50000");
        dlg.Control<QLineEdit>(1310)->setText("0");
        dlg.Click(platform::IDOK);
    });
    d.Click(CReferenceDlg::IDC_APPLY);
    EXPECT_TRUE(m_host->channels[0].IsLoaded());
    EXPECT_EQ(m_host->channels[0].SampleCount(), 20u);
    // The last of the 20 samples: 100 + 19 = 119.
    EXPECT_EQ(m_host->channels[0].CodeAt(19), 119u);
    EXPECT_EQ(m_host->channels[0].SamplesPerSecond(), 50000.0);
    // The typed rate reaches both the loaded channel and the stored block.
    EXPECT_EQ(Block(0).SamplesPerSecond, 50000.0);
    EXPECT_TRUE(prompts.Done());
}
