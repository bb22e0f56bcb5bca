/*
 * Walks the stream-to-disk wizard page by page with a scripted user and checks page order,
 * refusals, the volume status and what is stored. Settings are written first, because the pages
 * load them when the wizard opens; the script then works on the live sheet, and on Finish the
 * values go back to the settings and the result. Cancel stores nothing except values that had to
 * be corrected while loading. The fixture's facts play the destination volume and can be changed
 * while a page is up.
 */
#include "acquisition/ui/StdPropSheet.h"
#include "acquisition/ui/StreamExportPage.h"
#include "acquisition/ui/StreamFilePage.h"
#include "acquisition/ui/StreamModePage.h"
#include "acquisition/ui/StreamMultiPage.h"
#include "acquisition/ui/StreamParamsPage.h"
#include "acquisition/ui/StreamSinglePage.h"
#include "acquisition/ui/StreamTitlePage.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"
#include "tests/acquisition/ui/StreamWizardFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace korvel::test {
namespace {

using platform::ID_WIZBACK;
using platform::ID_WIZFINISH;
using platform::ID_WIZNEXT;
using S = CStdPropSheet;

class StreamToDiskWizardTest : public StreamWizardTest
{
protected:
    // Runs the wizard over the settings with the script; true on Finish.
    bool Run(const std::function<void(S&)>& drive, bool quickStart = false)
    {
        // The script is queued before the wizard is started, since the sheet runs it from inside
        // the call below. Tests that need a changed host do these two steps themselves, because
        // this helper always takes the plain Host().
        prompts.Dialog(S::kSheetId, [&](platform::Dialog& d) { drive(static_cast<S&>(d)); });
        return RunStreamToDiskWizard(nullptr, Host(), quickStart, &result);
    }
    IRecordingHost::StreamWizardResult result;
};

TEST_F(StreamToDiskWizardTest, QuickStartOpensTheModePageAndFinishKeepsTheWelcomePageHidden)
{
    // Stored as not hidden, so it is the quick start that passes over the welcome page, and the
    // true after Finish must come from the wizard.
    config().StreamToDiskHideWelcomePage = false;
    const bool finished = Run(
        [&](S& sheet) {
            EXPECT_EQ(ActiveId(sheet), 221);
            EXPECT_TRUE(sheet.HeaderShown());
            EXPECT_EQ(sheet.HeaderTitleText(), "KorvelDSO: Stream To Disk");
            EXPECT_EQ(sheet.HeaderSubtitleText(), "1. Select mode");
            // Back is on although this is the first page shown: the welcome page still lies before
            // it.
            for (const int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH})
                EXPECT_TRUE(sheet.Item(id)->isEnabled()) << id;
            sheet.Click(ID_WIZFINISH);
        },
        true);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(config().StreamToDiskHideWelcomePage);
    EXPECT_FALSE(result.fileName.empty());
}

TEST_F(StreamToDiskWizardTest, TheWelcomeAndCompletionPagesShowTheWatermarkAndTheTitleFont)
{
    config().StreamToDiskHideWelcomePage = false;
    Run([&](S& sheet) {
        EXPECT_EQ(ActiveId(sheet), 227);
        EXPECT_FALSE(sheet.HeaderShown());
        EXPECT_TRUE(sheet.WatermarkShown());
        // From the welcome page the user can only go on: there is no page before it, and Finish is
        // not offered yet.
        EXPECT_TRUE(sheet.Item(ID_WIZNEXT)->isEnabled());
        EXPECT_FALSE(sheet.Item(ID_WIZBACK)->isEnabled());
        EXPECT_FALSE(sheet.Item(ID_WIZFINISH)->isEnabled());
        const QFont font = sheet.WelcomePage().Item(1560)->font();
        EXPECT_EQ(font.family().toStdString(), "DejaVu Sans");
        EXPECT_TRUE(font.bold());
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 13.0);
        sheet.Click(platform::IDCANCEL);
    });
}

// Mode by mode: the page after Mode, Params' Back, and the trigger controls.
TEST_F(StreamToDiskWizardTest, TheModeChoosesTheRecordPageAndParamsGoesBackToIt)
{
    struct Case
    {
        int mode, recordPage;
        bool trigger;
    };
    // Modes 0 and 1 use the Single page (225), modes 2 and 3 the Multi page (230). Only mode 1 has
    // its trigger controls off.
    for (const Case c : {Case{0, 225, true}, Case{1, 225, false}, Case{2, 230, true}, Case{3, 230, true}}) {
        SCOPED_TRACE(c.mode);
        Run([&](S& sheet) {
            sheet.Click(ID_WIZNEXT); // welcome
            sheet.ModePage().Click(sheet.ModePage().RadioId(c.mode));
            sheet.Click(ID_WIZNEXT);
            EXPECT_EQ(ActiveId(sheet), c.recordPage);
            sheet.Click(ID_WIZNEXT);
            EXPECT_EQ(ActiveId(sheet), 229);
            EXPECT_EQ(sheet.ParamsPage().Item(1601)->isEnabled(), c.trigger);
            EXPECT_EQ(sheet.ParamsPage().Item(1602)->isEnabled(), c.trigger);
            // Back from Params has to pick the record page by mode. Going to the page just before
            // it by index would show Multi (index 3) in modes 0 and 1 as well.
            sheet.Click(ID_WIZBACK);
            EXPECT_EQ(ActiveId(sheet), c.recordPage);
            sheet.Click(ID_WIZBACK);
            EXPECT_EQ(ActiveId(sheet), 221);
            sheet.Click(platform::IDCANCEL);
        });
    }
}

TEST_F(StreamToDiskWizardTest, WithoutSavingExportIsSkippedBothWaysAndTheStatusSaysSo)
{
    config().StreamToDiskMode = 1;
    config().StreamSaveToFile = true;
    Run([&](S& sheet) {
        // Tests jump by index and check by template id: 1 is Mode (221), 2 Single (225), 3 Multi
        // (230), 4 Params (229) and 6 File (228).
        sheet.SetActivePage(6);
        CStreamFilePage& file = sheet.FilePage();
        // The box was loaded as checked, so this click switches saving off.
        file.Click(1613);
        EXPECT_EQ(file.StatusStringId(), sid::FileSavingDisabled);
        EXPECT_EQ(file.StatusIcon(), 211);
        EXPECT_EQ(file.Control<QLabel>(1689)->text().toStdString(),
                  "File saving is not enabled.\nData will be streamed to memory, not disk.");
        // Fix stays on in this state, because it has something to repair: it switches saving on
        // again.
        EXPECT_TRUE(file.Item(1690)->isEnabled());
        for (const int id : {1604, 1605, 1606, 1607, 1608, 1612})
            EXPECT_FALSE(file.Item(id)->isEnabled()) << id;
        EXPECT_FALSE(file.Item(1611)->isEnabled()); // Format never
        sheet.Click(ID_WIZNEXT);
        // Export (238) is left out on the way forward, and Back from here returns straight to
        // File. With saving on, both ways pass through Export.
        EXPECT_EQ(ActiveId(sheet), 226);
        sheet.Click(ID_WIZBACK);
        EXPECT_EQ(ActiveId(sheet), 228);
        // Fix while not saving checks the box again.
        file.Click(1690);
        EXPECT_TRUE(file.Control<QCheckBox>(1613)->isChecked());
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 238);
        sheet.Click(ID_WIZNEXT);
        sheet.Click(ID_WIZBACK);
        EXPECT_EQ(ActiveId(sheet), 238);
        sheet.Click(platform::IDCANCEL);
    });
}

TEST_F(StreamToDiskWizardTest, TheFilePageWantsANameWhenSaving)
{
    config().StreamToDiskMode = 1;
    config().StreamSaveToFile = true;
    const bool finished = Run([&](S& sheet) {
        sheet.SetActivePage(6);
        CStreamFilePage& file = sheet.FilePage();
        file.Control<QLineEdit>(1604)->setText("");
        prompts.Answer(platform::IDOK, "Please enter a file name");
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 228);
        // Next and Finish both make the check, so each needs its own answer, and neither leaves
        // the page.
        prompts.Answer(platform::IDOK, "Please enter a file name");
        sheet.Click(ID_WIZFINISH);
        EXPECT_EQ(ActiveId(sheet), 228);
        // Not saving needs no name.
        file.Click(1613);
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 226);
        sheet.Click(ID_WIZBACK);
        // Checks the box again. The name is still empty at this point, so without the next line
        // Finish would be refused once more.
        file.Click(1613);
        file.Control<QLineEdit>(1604)->setText("run");
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(result.fileName, "run");
}

// The File page's status rows, first that applies; the timer tick follows the free space.
TEST_F(StreamToDiskWizardTest, TheFileStatusFollowsTheVolume)
{
    config().StreamToDiskMode = 1;
    config().AutoDmaSamplesPerTransfer = 1 << 20; // 2 channels x 2 bytes: 4 MiB per transfer
    config().AutoDmaTransfersPerAcquisition = 4;
    struct Case
    {
        const char* name;
        bool ok;
        std::uint64_t free;
        std::uint32_t sector;
        std::int64_t maxFile;
        std::uint32_t status;
        bool fix;
        const char* sectors;
    };
    // The file is 4 x 4 MiB = 16 MiB, too much for 1 MiB of free space or a 1 MiB file limit. A
    // transfer of 4194304 bytes is 8192 sectors of 512 but 1398.1 sectors of 3000, which is not
    // whole. An unreadable volume reports a sector size of 0: the page shows a question mark
    // instead of dividing and raises no complaint.
    const Case cases[] = {
        {"nearly full", true, 1 << 20, 512, -1, sid::InsufficientDiskSpace, false, "8192"},
        {"FAT", true, 1ull << 40, 512, 1 << 20, sid::FileTooLargeForVolume, true, "8192"},
        {"odd sector", true, 1ull << 40, 3000, -1, sid::TransferNotSectorAligned, true, "1398.1"},
        {"aligned", true, 1ull << 40, 512, -1, sid::TransferSectorAligned, false, "8192"},
        {"unreadable", false, 0, 0, -1, sid::TransferSectorAligned, false, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from default facts, so nothing set for the case before carries over.
        facts = {};
        facts.ok = c.ok;
        facts.freeBytes = c.free;
        facts.bytesPerSector = c.sector;
        facts.maxFileSize = c.maxFile;
        facts.fileSystem = c.maxFile >= 0 ? "vfat" : "ext4";
        Run([&](S& sheet) {
            sheet.SetActivePage(6);
            CStreamFilePage& file = sheet.FilePage();
            EXPECT_EQ(file.StatusStringId(), c.status);
            EXPECT_EQ(file.Item(1690)->isEnabled(), c.fix);
            EXPECT_TRUE(file.TimerRunning());
            EXPECT_EQ(Text(file, 1607), "16 M");
            EXPECT_EQ(Text(file, 1612), c.sectors);
            if (!c.ok)
                EXPECT_EQ(Text(file, 1608), "?");
            // The file system name in the message comes from the facts set above, and the status
            // has no other remedy to offer here.
            if (c.status == sid::FileTooLargeForVolume) {
                // Fix cannot make the file fit: it names the file system.
                prompts.Answer(platform::IDOK, "uses the vfat file system");
                file.Click(1690);
            }
            sheet.Click(platform::IDCANCEL);
        });
    }

    // The disk fills while the page is up: the next tick shows it.
    facts = {.ok = true, .freeBytes = 1ull << 40, .bytesPerSector = 512, .fileSystem = "ext4"};
    Run([&](S& sheet) {
        sheet.SetActivePage(6);
        CStreamFilePage& file = sheet.FilePage();
        EXPECT_EQ(file.StatusStringId(), sid::TransferSectorAligned);
        // Changing the facts alone does nothing on the page; the tick is what reads them again.
        facts.freeBytes = 1024;
        file.OnTimerTick();
        EXPECT_EQ(Text(file, 1608), "1024");
        EXPECT_EQ(file.StatusStringId(), sid::InsufficientDiskSpace);
        // A folder that does not exist (paths differ by case here) and is not made: the page
        // stays, still refreshing.
        facts.freeBytes = 1ull << 40;
        Type(file, 1605, (folder.string() + "/../DATA").c_str());
        // No tick was given since the space came back: typing a folder is enough to read the
        // volume again.
        EXPECT_EQ(file.StatusStringId(), sid::TransferSectorAligned);
        // Answers the offer to create the folder with No, which holds the user on the page.
        prompts.Answer(platform::IDNO);
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 228);
        EXPECT_TRUE(file.TimerRunning());
        Type(file, 1605, folder.string().c_str());
        // The timer belongs to the visible page: the refused Next left it running, and really
        // leaving stops it.
        sheet.Click(ID_WIZBACK);
        EXPECT_FALSE(file.TimerRunning());
        sheet.Click(platform::IDCANCEL);
    });
}

TEST_F(StreamToDiskWizardTest, FixProposesTheNextAlignedRecordCounts)
{
    config().StreamToDiskMode = 2;
    config().StreamSamplesPerRecord = 5000;
    config().StreamRecordsPerTransfer = 1;
    // Without headers a transfer is just its samples, which keeps the sums below exact.
    config().StreamEnableHeaders = false;
    Run([&](S& sheet) {
        sheet.SetActivePage(6);
        CStreamFilePage& file = sheet.FilePage();
        EXPECT_EQ(file.StatusStringId(), sid::TransferNotSectorAligned);
        // 5000 x 2 bytes x 2 channels: 16 records would align, refused; 5120 samples accepted.
        prompts.Answer(platform::IDNO, "from 1 to 16");
        prompts.Answer(platform::IDYES, "from 5000 to 5120");
        file.Click(1690);
        EXPECT_EQ(sheet.MultiPage().SamplesPerRecord, 5120u);
        EXPECT_EQ(sheet.MultiPage().RecordsPerTransfer, 1);
        EXPECT_EQ(file.StatusStringId(), sid::TransferSectorAligned);
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_EQ(config().StreamSamplesPerRecord, 5120u);
    EXPECT_TRUE(prompts.Done());

    // Single records: the samples per transfer grow to the next aligned count, which Finish
    // keeps although it is no whole number of K.
    config().StreamToDiskMode = 1;
    config().AutoDmaSamplesPerTransfer = 1025;
    Run([&](S& sheet) {
        sheet.SetActivePage(6);
        // 128 samples on 2 channels of 2 bytes fill one sector, so 1025 goes up to 9 x 128 = 1152.
        prompts.Answer(platform::IDYES, "from 1025 to 1152");
        sheet.FilePage().Click(1690);
        EXPECT_EQ(sheet.FilePage().StatusStringId(), sid::TransferSectorAligned);
        // Finish is pressed with the Single page up, where 1152 is 1.125 K. A value rebuilt from
        // whole K would come out as 1024.
        sheet.SetActivePage(2);
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_EQ(config().AutoDmaSamplesPerTransfer, 1152u);
}

TEST_F(StreamToDiskWizardTest, TheSinglePageRefusesMoreSamplesThanATransferHolds)
{
    config().StreamToDiskMode = 1;
    config().AutoDmaSamplesPerTransfer = 1 << 21;
    config().AutoDmaSamplesPerTransferUnits = 1;
    Run([&](S& sheet) {
        sheet.SetActivePage(2);
        CStreamSinglePage& single = sheet.SinglePage();
        // Units 1 counts in steps of 1048576, so the stored 1 << 21 is shown as 2.
        EXPECT_EQ(Text(single, 1567), "2");
        Type(single, 1567, "17"); // 16 Mi samples fit 64 MiB on 2 channels of 2 bytes
        // This field counts in decimal millions: 17 x 1048576 = 17825792 samples, while the entry
        // and its limit count in steps of 1048576.
        EXPECT_EQ(Text(single, 1566), "17.83 M");
        prompts.Answer(platform::IDOK, "between 1 and 16 M samples");
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 225);
        Type(single, 1567, "3");
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_EQ(config().AutoDmaSamplesPerTransfer, 3u << 20);
    EXPECT_EQ(config().AutoDmaSamplesPerTransferUnits, 1);
}

TEST_F(StreamToDiskWizardTest, ARateAboveTheBusSpeedAsksAndCancelGoesToParams)
{
    config().StreamToDiskMode = 1;
    config().SampleRateHz = 4e9; // 2 channels x 2 bytes: 16 GB/s
    Run([&](S& sheet) {
        sheet.SetActivePage(6);
        // The rate is a warning and not a refusal. Cancel leads to Params, and OK on the next try
        // lets the wizard finish with the rate unchanged.
        prompts.Answer(platform::IDCANCEL, "greater than the peak I/O bus speed");
        sheet.Click(ID_WIZFINISH);
        EXPECT_EQ(ActiveId(sheet), 229);
        prompts.Answer(platform::IDOK, "greater than the peak I/O bus speed");
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_TRUE(prompts.Done());
}

TEST_F(StreamToDiskWizardTest, FinishRefusesARunTheVolumeCannotHold)
{
    config().StreamToDiskMode = 1;
    config().AutoDmaSamplesPerTransfer = 1 << 20;
    config().AutoDmaTransfersPerAcquisition = 1024; // 4 GiB and the file headers
    struct Case
    {
        const char* name;
        std::uint64_t free;
        const char* fileSystem;
        const char* message;
    };
    // The file is 1048576 x 4 bytes x 1024 transfers = 4294967296 bytes before its headers. The
    // first volume has 1 GiB free. The second has 1 TiB, so only its file system can refuse: a FAT
    // file ends at 4294967295 bytes.
    for (const Case& c : {Case{"full", 1 << 30, "ext4", "Insufficient disk space"},
                          Case{"FAT", 1ull << 40, "vfat", "greater than the maximum file size"}}) {
        SCOPED_TRACE(c.name);
        facts.freeBytes = c.free;
        facts.fileSystem = c.fileSystem;
        Run([&](S& sheet) {
            sheet.SetActivePage(4);
            prompts.Answer(platform::IDOK, c.message);
            sheet.Click(ID_WIZFINISH);
            // Finish was pressed on Params, but the user lands on File, where folder and status
            // are.
            EXPECT_EQ(ActiveId(sheet), 228);
            sheet.Click(platform::IDCANCEL);
        });
    }
}

TEST_F(StreamToDiskWizardTest, TheMultiPageChecksIn64Bits)
{
    config().StreamToDiskMode = 2;
    config().MaxBytesPerTransfer = 0x7FFFFFFF;
    Run([&](S& sheet) {
        sheet.SetActivePage(3);
        CStreamMultiPage& multi = sheet.MultiPage();
        // Set on the open page, because loading the settings gives it a limit of its own.
        // 0x40000000 / 1048576 = 1024 is the upper bound named in the message.
        multi.MaxSamplesPerTransfer = 0x40000000;
        Type(multi, 1574, "1048576");
        Type(multi, 1575, "4096"); // 4 Gi samples: a 32-bit product is 0
        prompts.Answer(platform::IDOK, "Please enter an integer between 1 and 1024");
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 230);
        // 2 x 1048576 samples are well inside the limit, so the same record length now passes.
        Type(multi, 1575, "2");
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 229);
        sheet.Click(platform::IDCANCEL);
    });
    EXPECT_TRUE(prompts.Done());
}

// Leaving the Multi page: each refusal with its message, the page kept.
TEST_F(StreamToDiskWizardTest, TheMultiPageRefusesRecordsTheBoardCannotTake)
{
    struct Case
    {
        const char* name;
        int mode;
        const char* samples;
        const char* records;
        bool headers, pcie;
        int waveform; // records per waveform when averaging, 0 none
        const char* message;
    };
    // The suggestions are the nearest lengths that fit on either side. With headers, 8 is added
    // first: 984 + 8 = 31 x 32 and 1016 + 8 = 32 x 32. Mode 3 asks for 128 without that addition:
    // 7 x 128 = 896. Without PCIe the records count together: 2 x 992 = 31 x 64, although 992
    // alone is no multiple of 64. The 16384 is 16777216 / 1024.
    const Case cases[] = {
        {"short record", 2, "8", "1", false, true, 0, "between 16 and 16777216"},
        {"fewer than averaged", 2, "1024", "2", false, true, 4, "between 4 and 16384"},
        {"not a multiple of averaged", 2, "1024", "6", false, true, 4, "divisible by 4.\n\nTry 4 or 8."},
        {"alignment", 2, "1000", "1", false, true, 0, "divisible by 64.\n\nTry 960 or 1024."},
        {"headers", 2, "1000", "1", true, true, 0,
         "plus 8 \nmust be evenly divisible by 32.\n\nTry 984 or 1016."},
        {"NPT", 3, "1000", "1", true, true, 0, "divisible by 128.\n\nTry 896 or 1024."},
        {"records count without PCIe", 2, "1000", "2", false, false, 0,
         "divisible by 64.\n\nTry 992 or 1024."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config().StreamToDiskMode = c.mode;
        config().StreamEnableHeaders = c.headers;
        config().WaveformType = c.waveform ? 1 : 0;
        config().RecordsPerWaveform = c.waveform;
        // A host of its own for each case, since link and alignment are changed below and must not
        // reach the next one.
        StreamWizardHost host = Host();
        host.pcieLink = c.pcie;
        // The alignment depends on the kind of transfer, so a case in mode 3 gets 128 where mode 2
        // gets 64, or 32 in the cases with headers.
        host.recordSizeAlignment = [](bool npt) { return npt ? 128u : 64u; };
        if (c.headers)
            host.recordSizeAlignment = [](bool npt) { return npt ? 128u : 32u; };
        prompts.Dialog(S::kSheetId, [&](platform::Dialog& d) {
            auto& sheet = static_cast<S&>(d);
            sheet.SetActivePage(3);
            CStreamMultiPage& multi = sheet.MultiPage();
            Type(multi, 1574, c.samples);
            Type(multi, 1575, c.records);
            prompts.Answer(platform::IDOK, c.message);
            sheet.Click(ID_WIZNEXT);
            // The refusal keeps the page, so the user can correct the entry the message is about.
            EXPECT_EQ(ActiveId(sheet), 230);
            sheet.Click(platform::IDCANCEL);
        });
        RunStreamToDiskWizard(nullptr, host, false);
    }
}

TEST_F(StreamToDiskWizardTest, TheModePageOffersOnlyTheModesTheBoardHas)
{
    config().StreamToDiskMode = 2;
    StreamWizardHost host = Host();
    host.triggeredStreaming = false;
    // These two answers and the missing triggered streaming take modes 0 and 2 away, while mode 3
    // stays available.
    host.modeSupported = [](std::uint32_t mode) { return mode != 0x400 && mode != 0; };
    prompts.Dialog(S::kSheetId, [&](platform::Dialog& d) {
        auto& sheet = static_cast<S&>(d);
        sheet.SetActivePage(1);
        CStreamModePage& mode = sheet.ModePage();
        EXPECT_FALSE(mode.Item(mode.RadioId(0))->isEnabled());
        EXPECT_FALSE(mode.Item(mode.RadioId(2))->isEnabled());
        // The stored mode is not on offer, so the page checks one that is. 3 uses the same record
        // page as 2, which Next confirms.
        EXPECT_TRUE(mode.Control<QRadioButton>(mode.RadioId(3))->isChecked()); // 2 became 3
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(ActiveId(sheet), 230);
        sheet.Click(platform::IDCANCEL);
    });
    RunStreamToDiskWizard(nullptr, host, false);
    EXPECT_EQ(config().StreamToDiskMode, 2); // nothing stored after Cancel
}

TEST_F(StreamToDiskWizardTest, ClampedLoadsAreStoredAtOnceAndCancelChangesNothingElse)
{
    config().MaxBytesPerTransfer = 1 << 24;   // 4 Mi samples per transfer on 2 channels of 2 bytes
    config().AutoDmaSamplesPerTransfer = 100; // below 1024
    config().AutoDmaSamplesPerTransferUnits = 1;
    config().StreamSamplesPerRecord = 0; // a broken file: the minimum, not a division by 0
    config().StreamRecordsPerTransfer = 7;
    // Snapshot of the settings before the wizard. Changed compares it with a later one and names
    // the keys that differ.
    const auto before = Settings();
    Run([&](S& sheet) { sheet.Click(platform::IDCANCEL); });
    EXPECT_EQ(config().AutoDmaSamplesPerTransfer, 1024u);
    // 1024 samples are less than one unit of 1048576, so the units are corrected together with the
    // count.
    EXPECT_EQ(config().AutoDmaSamplesPerTransferUnits, 0);
    EXPECT_EQ(config().StreamSamplesPerRecord, 16u);
    // 7 records of 16 samples are far below the 4 Mi a transfer holds, so the count is left as it
    // was and its key is missing from the set below.
    EXPECT_EQ(config().StreamRecordsPerTransfer, 7);
    const std::set<std::string> clamped{"AutoDmaSamplesPerTransfer", "AutoDmaSamplesPerTransferUnits",
                                        "StreamSamplesPerRecord"};
    EXPECT_EQ(Changed(before, Settings()), clamped);

    // Records too many for a transfer: as many as fit.
    config().StreamSamplesPerRecord = 1 << 20;
    config().StreamRecordsPerTransfer = 100;
    Run([&](S& sheet) { sheet.Click(platform::IDCANCEL); });
    // 4 Mi samples per transfer / 1 Mi per record leaves room for 4. This too is stored although
    // the wizard was cancelled.
    EXPECT_EQ(config().StreamRecordsPerTransfer, 4);
}

TEST_F(StreamToDiskWizardTest, FinishStoresExactlyTheWizardsKeys)
{
    // The starting values are chosen to differ from what the script picks, because a key that gets
    // its old value again would not show up as changed.
    config().StreamToDiskMode = 3;
    config().AutoDmaMode = 0;
    config().StreamAcquisitionsToComplete = 5;
    config().AutoDmaWaitTrigger = false;
    const auto before = Settings();
    Run([&](S& sheet) {
        sheet.WelcomePage().Click(1611);
        sheet.Click(ID_WIZNEXT);
        sheet.ModePage().Click(sheet.ModePage().RadioId(0));
        sheet.SetActivePage(7);
        sheet.ExportPage().Click(1628);
        sheet.Click(ID_WIZFINISH);
    });
    // Comparing the whole set catches both a key that was not stored and one that the wizard
    // should have left alone.
    const std::set<std::string> changed{"StreamToDiskHideWelcomePage", "StreamToDiskMode",
                                        "AutoDmaWaitTrigger", "StreamAcquisitionsToComplete",
                                        "StreamAcquireUntilAborted"};
    EXPECT_EQ(Changed(before, Settings()), changed);
    EXPECT_EQ(config().StreamToDiskMode, 0);
    // Follows from the chosen mode: mode 0 works with a trigger, so the flag goes from false to
    // true without a control of its own being clicked.
    EXPECT_TRUE(config().AutoDmaWaitTrigger);
    EXPECT_EQ(config().AutoDmaMode, 0);
}

TEST_F(StreamToDiskWizardTest, ParamsLeavesTimeAndRateEmptyWithoutASampleRate)
{
    config().StreamToDiskMode = 1;
    config().AutoDmaSamplesPerTransfer = 1 << 20;
    config().AutoDmaTransfersPerAcquisition = 100;
    // A rate of 0 cannot be divided by, so duration and data rate must stay empty rather than show
    // a bogus figure. The file size does not depend on the rate and is the same in both rounds.
    for (const double rate : {0.0, 1e6}) {
        SCOPED_TRACE(rate);
        config().SampleRateHz = rate;
        Run([&](S& sheet) {
            sheet.SetActivePage(4);
            CStreamParamsPage& params = sheet.ParamsPage();
            // 100 Mi samples on 2 channels of 2 bytes, plus 2 x 40 + 192 header bytes.
            EXPECT_EQ(sheet.Data().fileSize, 419430400 + 272);
            EXPECT_EQ(Text(params, 1597), "2");
            // 104857600 samples at 1 MHz last 104.86 s, shown as 1 minute 44 with the fraction
            // dropped.
            EXPECT_EQ(Text(params, 1596), rate ? "0 : 01 : 44" : "");
            EXPECT_EQ(Text(params, 1603).empty(), rate == 0);
            sheet.Click(platform::IDCANCEL);
        });
    }
}

TEST_F(StreamToDiskWizardTest, ParamsOpensTheBoardToolsOverTheWizardAndShowsTheirChanges)
{
    config().StreamToDiskMode = 0;
    std::vector<std::string> opened;
    StreamWizardHost host = Host();
    // The callbacks stand for the board dialogs: they change the live settings directly, and the
    // page has to read them again when the call returns.
    host.openHorizontal = [&](QWidget* parent) {
        EXPECT_NE(parent, nullptr);
        opened.push_back("horizontal");
        config().SampleRateHz = 2e6;
    };
    host.openVertical = [&](QWidget*) {
        opened.push_back("vertical");
        config().Boards[0].Channels[1].Disabled = true;
    };
    host.openTrigger = [&](QWidget*) { opened.push_back("trigger"); };
    prompts.Dialog(S::kSheetId, [&](platform::Dialog& d) {
        auto& sheet = static_cast<S&>(d);
        sheet.SetActivePage(4);
        CStreamParamsPage& params = sheet.ParamsPage();
        EXPECT_EQ(Text(params, 1594), "1 M");
        params.Click(1595);
        EXPECT_EQ(Text(params, 1594), "2 M");
        params.Click(1598);
        // The vertical tool disabled one of the two channels, so the page now counts 1.
        EXPECT_EQ(Text(params, 1597), "1");
        params.Click(1602);
        sheet.Click(platform::IDCANCEL);
    });
    RunStreamToDiskWizard(nullptr, host, false);
    // The log shows that each button opened its own tool, once and in the order of the clicks.
    EXPECT_EQ(opened, (std::vector<std::string>{"horizontal", "vertical", "trigger"}));
}

TEST_F(StreamToDiskWizardTest, F1AndHelpOpenTheActivePagesTopic)
{
    Run([&](S& sheet) {
        // One F1 per page in index order gives the first nine topics.
        for (int index = 0; index < sheet.GetPageCount(); ++index) {
            sheet.SetActivePage(index);
            PressF1(sheet);
        }
        sheet.SetActivePage(1);
        // The Help button presses F1 on the focused control, which the sheet answers.
        sheet.activateWindow();
        // Focus takes effect only in an active window. Without it the Help button would have no
        // focused control to send its key to.
        QApplication::setActiveWindow(&sheet);
        sheet.ModePage().Item(sheet.ModePage().RadioId(1))->setFocus();
        sheet.Click(platform::ID_HELP);
        // Handles events that are still waiting while the sheet is open; after Cancel has closed
        // it, a queued key press would come too late.
        QCoreApplication::processEvents();
        sheet.Click(platform::IDCANCEL);
    });
    std::vector<std::string> topics;
    // Keeps what follows the last slash, so the test does not depend on where the help folder
    // lies.
    for (const std::string& url : prompts.OpenedUrls())
        topics.push_back(url.substr(url.rfind('/') + 1));
    // The last entry repeats the Mode page's topic: it comes from the Help button and not from the
    // loop.
    const std::vector<std::string> expected{"131299.html", "131293.html", "131297.html", "131302.html",
                                            "131301.html", "131296.html", "131300.html", "131310.html",
                                            "131298.html", "131293.html"};
    EXPECT_EQ(topics, expected);
}

} // namespace
} // namespace korvel::test
