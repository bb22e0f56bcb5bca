/*
 * Checks the dialog that asks how to read a raw file: which fields it enables, how its edits
 * depend on each other, which values it refuses and what it returns. Most tests fill a dialog with
 * Prepare(), change a field or two and queue a script that runs inside DoModal(). A refused value
 * brings a message and leaves the dialog open, which the scripts see as a Result() of 0. The last
 * test goes the whole way, from a reference channel loading a file through the program's host to
 * the dialog and back to the loaded codes.
 */
#include "files/ui/ImportDlg.h"

#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ReferenceChannelConfig.h"
#include "files/ui/ImportDialogHost.h"
#include "kvx/Electrical.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace platform;
using korvel::test::ScriptedPrompts;
using korvel::test::TempHome;

namespace {

class ImportDlgTest : public ::testing::Test
{
protected:
    ImportDlgTest() { CGlobal::Instance().BuildValueTables(); }
    // A consistent start that OK would accept: 1000 one-byte samples from sample 0 of a
    // 1000-sample record. A test then breaks one thing at a time. The input range and the file
    // size are left at the dialog's own defaults.
    static void Prepare(CImportDlg& dlg)
    {
        dlg.BitsPerSample = 8;
        dlg.BytesPerSample = 1;
        dlg.SamplesPerRecord = 1000;
        dlg.SamplesPerSecond = 1e6;
        dlg.PreTriggerSamples = 10;
        dlg.ProbeAttenuation = 1.0;
        dlg.FirstSample = 0;
        dlg.SampleCount = 1000;
        // Nine bits set, which enables every field the mask governs.
        dlg.EnableMask = 0x1FF;
    }
    static void Set(Dialog& d, int id, const char* text) { d.Control<QLineEdit>(id)->setText(text); }
};

} // namespace

TEST_F(ImportDlgTest, BitsSetTheBytesAndTheMaskEnablesFields)
{
    CImportDlg dlg;
    Prepare(dlg);
    // 508 is 0x1FC, the full 0x1FF without its two lowest bits.
    dlg.EnableMask = 508; // all but bits and bytes
    ScriptedPrompts prompts;
    prompts.Dialog(CImportDlg::IDD, [&](Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Import File");
        EXPECT_FALSE(d.Item(CImportDlg::IDC_BITS)->isEnabled());
        EXPECT_FALSE(d.Item(CImportDlg::IDC_BYTES_SPIN)->isEnabled());
        EXPECT_TRUE(d.Item(CImportDlg::IDC_COUNT)->isEnabled());
        EXPECT_TRUE(d.Item(CImportDlg::IDC_INPUT_RANGE)->isEnabled());
        // Without a preset range: the range of 2 V peak to peak, shown as half of it.
        EXPECT_EQ(d.Control<QComboBox>(CImportDlg::IDC_INPUT_RANGE)->currentText().toStdString(), "1 V");
        // The mask has disabled this edit for the user, but setText() still changes it. The steps
        // go up, down and up again, so the bytes must follow in both directions: 12 bits need 2, 8
        // need 1, 14 need 2.
        Set(d, CImportDlg::IDC_BITS, "12");
        EXPECT_EQ(d.ItemText(CImportDlg::IDC_BYTES), "2");
        Set(d, CImportDlg::IDC_BITS, "8");
        EXPECT_EQ(d.ItemText(CImportDlg::IDC_BYTES), "1");
        Set(d, CImportDlg::IDC_BITS, "14");
        d.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.BitsPerSample, 14);
    EXPECT_EQ(dlg.BytesPerSample, 2);
    // The range was never touched, so the one preselected for an unset id has to come back as a
    // real range id.
    EXPECT_EQ(kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(dlg.InputRangeId)), 2.0);
}

TEST_F(ImportDlgTest, ListsMapBackAndValuesOutsideTheirRangeKeepTheDialogOpen)
{
    CImportDlg dlg;
    Prepare(dlg);
    dlg.InputRangeId = 9999; // names no range: the last item
    dlg.ProbeAttenuation = 5.0;
    const std::vector<kvx::input_range_t>& ranges = kvx::valid_input_ranges();
    ScriptedPrompts prompts;
    prompts.Dialog(CImportDlg::IDD, [&](Dialog& d) {
        // The combo has one row for each library range, in the library's order, so a position in
        // that vector can be used as a row.
        auto* range = d.Control<QComboBox>(CImportDlg::IDC_INPUT_RANGE);
        ASSERT_EQ(range->count(), static_cast<int>(ranges.size()));
        EXPECT_EQ(range->currentIndex(), range->count() - 1);
        auto* probe = d.Control<QComboBox>(CImportDlg::IDC_PROBE);
        EXPECT_EQ(probe->currentText().toStdString(), "10 X"); // the first at least 5
        // The ranges in the library's order; the +-4 V range and the 100 X probe chosen.
        range->setCurrentIndex(static_cast<int>(
            std::find(ranges.begin(), ranges.end(), kvx::input_range_t::pm_4V) - ranges.begin()));
        // findText() gives -1 for a missing text, which would clear the combo; the probe check
        // after DoModal() would then fail.
        probe->setCurrentIndex(probe->findText("100 X"));
        // Each edit's own range, with the dialog left open.
        const std::pair<int, const char*> outside[] = {
            {CImportDlg::IDC_BITS, "17"},
            {CImportDlg::IDC_BYTES, "3"},
            {CImportDlg::IDC_SAMPLES_PER_RECORD, "15"},
            {CImportDlg::IDC_COUNT, "15"},
        };
        // Messages pair with the edits above by position. Each value lies just one step outside
        // its limits, such as 17 for 8 to 16 or 15 for a minimum of 16.
        const char* messages[] = {
            "Please enter an integer between 8 and 16.",
            "Please enter an integer between 1 and 2.",
            "Please enter an integer between 16 and 134217728.",
            "Please enter an integer between 16 and 2147483647.",
        };
        for (std::size_t i = 0; i < std::size(outside); ++i) {
            // The accepted text is put back after each refusal. Otherwise the bad value would
            // still be there at the next OK and could raise its own message in place of the
            // expected one.
            const std::string kept = d.ItemText(outside[i].first);
            Set(d, outside[i].first, outside[i].second);
            prompts.Answer(IDOK, messages[i]);
            d.Click(IDOK);
            EXPECT_EQ(d.Result(), 0) << messages[i];
            d.SetItemText(outside[i].first, kept);
        }
        d.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(prompts.Done());
    // What comes back is the library's range id, not the row in the list.
    EXPECT_EQ(dlg.InputRangeId, static_cast<std::int32_t>(kvx::input_range_t::pm_4V));
    EXPECT_EQ(dlg.ProbeAttenuation, 100.0);
}

TEST_F(ImportDlgTest, PlausibilityChecksShowTheirLimitsAndKeepTheDialogOpen)
{
    // One refused input: the texts to type, the message they must bring and the control that must
    // then have the focus. A fileSize of 0 sets no limit, which is why the later cases can keep
    // 1000 samples.
    struct Case
    {
        const char* name;
        std::uint64_t fileSize;
        const char* first;
        const char* count;
        const char* pre;
        const char* message;
        int focus;
    };
    // The limits come from the other fields. 600 bytes at 2 bytes a sample hold 300 samples. A
    // 1000-sample record allows a pre-trigger up to 999 and a count up to 1000. With a count of
    // 1000, the first sample can be at most 1000 - 1000 = 0.
    const Case cases[] = {
        {"more samples than the file", 600, "0", "1000", "10", "Please enter an integer between 1 and 300",
         CImportDlg::IDC_COUNT},
        {"pre-trigger past the record", 0, "0", "1000", "1001", "Please enter an integer between 0 and 999",
         CImportDlg::IDC_PRETRIGGER},
        {"count past the record", 0, "0", "1001", "10", "Please enter an integer between 1 and 1000",
         CImportDlg::IDC_COUNT},
        {"first 100 and 1000 samples of 1000", 0, "100", "1000", "10",
         "Please enter an integer between 0 and 0", CImportDlg::IDC_FIRST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImportDlg dlg;
        Prepare(dlg);
        // Two-byte samples, set in place of Prepare()'s one byte; the limit of 300 in the first
        // case depends on them.
        dlg.BitsPerSample = 12;
        dlg.BytesPerSample = 2;
        dlg.FileSize = c.fileSize;
        ScriptedPrompts prompts;
        prompts.Dialog(CImportDlg::IDD, [&](Dialog& d) {
            Set(d, CImportDlg::IDC_FIRST, c.first);
            Set(d, CImportDlg::IDC_COUNT, c.count);
            Set(d, CImportDlg::IDC_PRETRIGGER, c.pre);
            prompts.Answer(IDOK, c.message);
            d.Click(IDOK);
            EXPECT_EQ(d.Result(), 0); // still open
            EXPECT_EQ(d.focusWidget(), d.Item(c.focus));
            // The record the size of the count from sample 0 is accepted.
            Set(d, CImportDlg::IDC_FIRST, "0");
            // 300 is exactly the most that the 600-byte file holds, so this also shows that the
            // limit itself is accepted. It fits the other cases as well, and one ending serves
            // them all.
            Set(d, CImportDlg::IDC_COUNT, "300");
            Set(d, CImportDlg::IDC_PRETRIGGER, "0");
            d.Click(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.SampleCount, 300);
        EXPECT_TRUE(prompts.Done());
    }
}

TEST_F(ImportDlgTest, TheProgramHostAsksThroughTheDialogForARawFile)
{
    TempHome home;
    // The configuration is shared by the whole process, so a full copy is kept and written back at
    // the end.
    auto saved = std::make_unique<CConfig>(CConfig::Instance());
    CConfig::Instance().DisableMemoryMappedFiles = true;
    CConfig::Instance().ReferenceChannels[0] = CReferenceChannelConfig{};
    CReferenceChannel channel;
    ASSERT_TRUE(channel.Init(0));
    CImportDialogHost host;
    host.SetBoardFacts({12, 2, 1u << 20, 2e6, 0});
    // The host is a local object registered globally, so it has to be unregistered before this
    // test returns.
    SetReferenceReaderHost(&host);
    const auto path = home.Root() / "raw.dat";
    // 200 bytes make 100 two-byte samples, the count the dialog proposes. With all bytes equal,
    // each word is 0xF0F0 in either byte order.
    korvel::test::WriteFileBytes(path, std::string(200, '\xF0'));
    ScriptedPrompts prompts;
    prompts.Dialog(CImportDlg::IDD, [&](Dialog& d) {
        EXPECT_EQ(d.ItemText(CImportDlg::IDC_COUNT), "100");
        EXPECT_EQ(d.ItemText(CImportDlg::IDC_BITS), "12");
        EXPECT_FALSE(d.Item(CImportDlg::IDC_BYTES)->isEnabled());
        EXPECT_EQ(d.Control<QComboBox>(CImportDlg::IDC_INPUT_RANGE)->currentText().toStdString(), "4 V");
        // Half of what was proposed, so that the loaded count can only have come from the dialog.
        Set(d, CImportDlg::IDC_COUNT, "50");
        d.Click(IDOK);
    });
    // Queued for the second load; the scripts for one dialog id are used in the order they were
    // added.
    prompts.Dialog(CImportDlg::IDD, [&](Dialog& d) { d.Click(IDCANCEL); });
    EXPECT_TRUE(channel.LoadRecordFile(path.string(), true));
    EXPECT_EQ(channel.SampleCount(), 50u);
    // The 12 bits sit at the top of the 16-bit word, so the code is the word shifted right by 4:
    // 0xF0F0 becomes 0xF0F.
    EXPECT_EQ(channel.CodeAt(0), 0xF0F0u >> 4);
    // A cancelled load still returns true. Only IsCancelled() and IsLoaded() tell it from a real
    // one, and the 50 samples of the first load no longer count as loaded.
    EXPECT_TRUE(channel.LoadRecordFile(path.string(), true));
    EXPECT_TRUE(channel.IsCancelled());
    EXPECT_FALSE(channel.IsLoaded());
    SetReferenceReaderHost(nullptr);
    channel.Free();
    CConfig::Instance() = *saved;
}
