// The calibrator plugin catalogue over folders of test calibrators, and the list boxes it fills.
#include "calibration/wizard/CalPluginInfoList.h"

#include "calibration/wizard/ICalPluginListBox.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// Keeps the row texts and the record numbers in two parallel vectors indexed by row, so a test can
// compare the whole filling in one expectation.
class RecordingListBox final : public ICalPluginListBox
{
public:
    int AddString(const std::string& text) override
    {
        texts.push_back(text);
        // Placeholder until SetItemData. The largest size_t cannot pass for a catalogue index, so
        // a row whose record was not set fails the comparison of records.
        records.push_back(static_cast<std::size_t>(-1));
        return static_cast<int>(texts.size()) - 1;
    }
    // at() throws for a row that AddString has not returned yet, so setting the data before adding
    // the row fails the test instead of writing outside the vector.
    void SetItemData(int index, std::size_t record) override { records.at(index) = record; }
    void SetCurSel(int index) override { current = index; }
    int GetCurSel() const override { return current; }
    int GetCount() const override { return static_cast<int>(texts.size()); }

    std::vector<std::string> texts;
    std::vector<std::size_t> records;
    // -1 means no row selected, which the empty list has to leave in place.
    int current = -1;
};

class CalPluginInfoListTest : public ::testing::Test
{
protected:
    // Names the folders without creating them. A test that needs one gets it by copying a
    // calibrator into it, and a test that wants the simulator sets simulated itself.
    CCalPluginInfoList::Sources Folders() const
    {
        CCalPluginInfoList::Sources sources;
        sources.programPath = home.Root() / "bin/KorvelDSO";
        sources.programFolder = home.Root() / "bin/";
        sources.userDataFolder = home.Documents() / "KorvelDSO/";
        sources.productVersionText = "2.1.5.0";
        return sources;
    }
    fs::path ProgramPlugins() const { return home.Root() / "bin/Plugins"; }
    fs::path UserPlugins() const { return home.Documents() / "KorvelDSO/Plugins"; }

    TempHome home;
    LogCapture log;
};

TEST_F(CalPluginInfoListTest, NoFoldersGiveAnEmptyList)
{
    CCalPluginInfoList list;
    // Folders that do not exist are no error for Fill, which succeeds with nothing listed, while
    // ScanFolder called directly on such a folder reports false.
    EXPECT_TRUE(list.Fill(Folders()));
    EXPECT_TRUE(list.GetPlugins().empty());
    EXPECT_FALSE(list.ScanFolder(ProgramPlugins()));
    RecordingListBox box;
    EXPECT_TRUE(list.FillListBox(&box, {}));
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_EQ(box.current, -1);
}

TEST_F(CalPluginInfoListTest, BothFoldersAreScannedInOrderWithoutSendingAnything)
{
    std::vector<TestCalibratorCopy> copies;
    // B is written before A, so the expected order A, B cannot come from the order of creation.
    copies.push_back(CopyTestCalibrator(KORVEL_TEST_CALIBRATOR_NO_VERSION, ProgramPlugins() / "B.so"));
    copies.push_back(CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, ProgramPlugins() / "A.so"));
    copies.push_back(CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, UserPlugins() / "A.so"));
    copies.push_back(CopyTestCalibrator(KORVEL_TEST_CALIBRATOR_NO_DESCRIPTION, UserPlugins() / "C.so"));
    // Three files that must not become entries: a plugin of another kind, a file with the right
    // extension that is no library, and a file with another extension. Seven files are written and
    // four remain.
    fs::copy_file(KORVEL_TEST_ACQUISITION_PLUGIN, ProgramPlugins() / "Acquisition.so");
    std::ofstream(ProgramPlugins() / "Text.so") << "not a library\n";
    std::ofstream(ProgramPlugins() / "Other.txt") << "no\n";

    CCalPluginInfoList list;
    ASSERT_TRUE(list.Fill(Folders()));
    const std::vector<CCalPluginInfo>& plugins = list.GetPlugins();
    ASSERT_EQ(plugins.size(), 4u);
    // The program folder comes before the user folder, with names in order inside each. Both A.so
    // files stay, since an equal file name in the two folders does not make a duplicate.
    EXPECT_EQ(plugins[0].path, ProgramPlugins() / "A.so");
    EXPECT_EQ(plugins[1].path, ProgramPlugins() / "B.so");
    EXPECT_EQ(plugins[2].path, UserPlugins() / "A.so");
    EXPECT_EQ(plugins[3].path, UserPlugins() / "C.so");

    EXPECT_EQ(plugins[0].displayName, "Test calibrator");
    EXPECT_EQ(plugins[0].version, "3.0.0.7");
    EXPECT_EQ(plugins[0].description, "Scripted for the tests");
    std::string date;
    // The expected date is read from the copy itself, because the file is new in each run and no
    // fixed text could match.
    ASSERT_TRUE(CCalPluginInfoList::GetFileDateText(plugins[0].path, date));
    EXPECT_EQ(plugins[0].date, date);
    EXPECT_FALSE(date.empty());
    EXPECT_EQ(plugins[1].displayName, "B.so"); // no version record: the file name
    EXPECT_EQ(plugins[1].version, "");
    // The file name replaces a version record that is absent, not an empty description inside a
    // record that exists.
    EXPECT_EQ(plugins[3].displayName, ""); // a record without a description
    EXPECT_EQ(plugins[3].version, "3.0.0.8");

    // The names and versions above were obtained without a single command reaching a calibrator,
    // not even an open.
    for (const TestCalibratorCopy& copy : copies)
        EXPECT_TRUE(copy.script->commands.empty()) << copy.path;

    // Refilling empties first.
    ASSERT_TRUE(list.Fill(Folders()));
    // A Fill that appended would give 8 here.
    EXPECT_EQ(list.GetPlugins().size(), 4u);
}

TEST_F(CalPluginInfoListTest, ASimulatedSystemListsOnlyTheBuiltInCalibrator)
{
    // A usable calibrator lies in the scanned folder, so a list of one entry shows that simulation
    // leaves the folders out.
    TestCalibratorCopy copy = CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, ProgramPlugins() / "A.so");
    fs::create_directories(home.Root() / "bin");
    // The built-in entry takes its date from the program file, so that file has to exist.
    std::ofstream(home.Root() / "bin/KorvelDSO") << "program\n";
    CCalPluginInfoList::Sources sources = Folders();
    sources.simulated = true;
    CCalPluginInfoList list;
    ASSERT_TRUE(list.Fill(sources));
    ASSERT_EQ(list.GetPlugins().size(), 1u);
    const CCalPluginInfo& builtIn = list.GetPlugins()[0];
    EXPECT_EQ(builtIn.path, sources.programPath);
    EXPECT_EQ(builtIn.version, "2.1.5.0");
    EXPECT_EQ(builtIn.displayName, "Simulator calibrator plugin");
    EXPECT_EQ(builtIn.description, "This plugin allows automated calibration of the board simulator.");
    std::string date;
    ASSERT_TRUE(CCalPluginInfoList::GetFileDateText(sources.programPath, date));
    EXPECT_EQ(builtIn.date, date);
    EXPECT_TRUE(list.ContainsExact(sources.programPath));

    // On a hardware system the program's path is not a plugin of the catalogue.
    sources.simulated = false;
    // The same list object is filled again, so this also shows that the built-in entry of the
    // simulated run is dropped.
    ASSERT_TRUE(list.Fill(sources));
    EXPECT_FALSE(list.ContainsExact(sources.programPath));
}

TEST_F(CalPluginInfoListTest, ListBoxSelectionIsExactWhileLookUpsIgnoreCase)
{
    std::vector<TestCalibratorCopy> copies;
    copies.push_back(CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, ProgramPlugins() / "First.so"));
    copies.push_back(CopyTestCalibrator(KORVEL_TEST_CALIBRATOR_NO_VERSION, ProgramPlugins() / "Second.so"));
    CCalPluginInfoList list;
    ASSERT_TRUE(list.Fill(Folders()));
    const fs::path second = ProgramPlugins() / "Second.so";
    const fs::path otherCase = ProgramPlugins() / "SECOND.so";

    RecordingListBox exact;
    ASSERT_TRUE(list.FillListBox(&exact, second));
    EXPECT_EQ(exact.texts, (std::vector<std::string>{"Test calibrator", "Second.so"}));
    // The row data are indexes into the catalogue, which a dialog can use to get back from a row
    // to its plugin.
    EXPECT_EQ(exact.records, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(exact.current, 1);

    RecordingListBox cased;
    ASSERT_TRUE(list.FillListBox(&cased, otherCase));
    // The selection compares the path exactly, so the other spelling matches no row and the first
    // row is selected instead. Row 1 here would mean that case was ignored.
    EXPECT_EQ(cased.current, 0);
    // Unlike the selection, Contains and GetDisplayName ignore case and find Second.so under the
    // other spelling.
    EXPECT_TRUE(list.Contains(otherCase));
    std::string name = "unchanged";
    EXPECT_TRUE(list.GetDisplayName(otherCase, name));
    EXPECT_EQ(name, "Second.so");
    name = "unchanged";
    EXPECT_FALSE(list.GetDisplayName(ProgramPlugins() / "Third.so", name));
    // A failed look-up leaves the caller's text as it was, so a default put there beforehand
    // survives.
    EXPECT_EQ(name, "unchanged");

    EXPECT_FALSE(list.FillListBox(nullptr, second));
    EXPECT_TRUE(log.Has("[781] ListBox is NULL"));

    // The comparison has to work on the path's text. Two std::filesystem paths that differ only in
    // a doubled slash compare equal, yet the "//" case expects false. A "./" step, a trailing
    // slash and a bare file name do not match either.
    const std::pair<fs::path, bool> exactCases[] = {
        {second, true},
        {otherCase, false},
        {ProgramPlugins() / "./Second.so", false},
        {fs::path(ProgramPlugins().string() + "//Second.so"), false},
        {ProgramPlugins() / "Second.so/", false},
        {"Second.so", false},
        {"", false},
    };
    for (const auto& [path, expected] : exactCases)
        EXPECT_EQ(list.ContainsExact(path), expected) << path;
}

} // namespace
} // namespace korvel::test
