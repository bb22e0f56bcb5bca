#include "acquisition/AutoDmaMode.h"
#include "core/ResString.h"
#include "mainwnd/AcquireDlg.h"
#include "mainwnd/AdmaOptionsDlg.h"
#include "mainwnd/HorizontalDlg.h"
#include "mainwnd/TriggerDlg.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "tests/mainwnd/SettingsDialogFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace korvel::test;

namespace {

using A = CAcquireDlg;
using O = CAdmaOptionsDlg;

class AcquireDialogTest : public SettingsDialogTest
{
protected:
    static bool On(platform::Dialog& d, int id) { return d.Item(id)->isEnabled(); }
    static bool Checked(platform::Dialog& d, int id)
    {
        if (auto* radio = qobject_cast<QRadioButton*>(d.Item(id)))
            return radio->isChecked();
        return d.Control<QCheckBox>(id)->isChecked();
    }
};

struct CheckCase
{
    const char* name;
    int system, simType;
    int transferMethod;
    std::uint32_t samples;
    int records;         // per acquisition (single-ported) or per buffer (dual-ported)
    int headers;         // AutoDMA record headers, mode 0
    int averaged;        // records per waveform when averaging, 0 for "Sample"
    const char* refusal; // part of the message, or null when OK accepts
    std::uint32_t debugFlags = 0;
};

} // namespace

// The checks of OK, each on the board the case needs; a refused OK leaves the dialog open
// with the settings untouched.
TEST_F(AcquireDialogTest, OkChecksTheMasterBoardsLimitsAndAlignment)
{
    const CheckCase cases[] = {
        // Record alignment 64: the nearest multiples are offered.
        {"alignment", 2, 13, 0, 1000, 1, 0, 0, "evenly divisible by 64.\n\nTry 960 or 1024."},
        // Headers on a board without PCIe link, 2 bytes per sample: (s + 8) x 2 records per buffer
        // must be a multiple of 16, so 1008 is offered where (s + 8) alone would need 1016.
        {"header", 1, 9, 2, 1001, 2, 1, 0, "plus 8 \nmust be evenly divisible by 16.\n\nTry 1000 or 1008."},
        {"average 3 of 10", 1, 9, 0, 1024, 10, 0, 3, "between 1 and 10 that is evenly divisible by 10."},
        {"average 5 of 10", 1, 9, 0, 1024, 10, 0, 5, nullptr},
        {"average more than recorded", 1, 9, 0, 1024, 10, 0, 20, "between 1 and 10"},
        // DebugFlags 0x20000 lifts every limit and check.
        {"no limits", 2, 13, 0, 1000, 1, 0, 0, nullptr, CAcquireDlg::kNoLimitsFlag},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (dlg)
            dlg->OnExit();
        dlg.reset();
        OpenWindow(c.system, c.simType, 1);
        config().TransferMethod = c.transferMethod;
        config().SamplesPerRecord = c.samples;
        config().RecordsPerCapture = c.transferMethod == 2 ? 1 : c.records;
        config().RecordsPerTransfer = c.records;
        config().EnableAutoDmaHeaders = c.headers != 0;
        config().AutoDmaMode = 0;
        config().WaveformType = c.averaged ? 1 : 0;
        config().RecordsPerWaveform = c.averaged ? c.averaged : 2;
        config().DebugFlags = c.debugFlags;
        ScriptedPrompts prompts;
        prompts.Dialog(A::IDD, [&](platform::Dialog& d) {
            EXPECT_EQ(Checked(d, A::IDC_DUAL_PORTED), c.transferMethod == 2);
            if (c.refusal) {
                prompts.Answer(platform::IDOK, c.refusal);
                d.Click(platform::IDOK);
                EXPECT_TRUE(d.IsOpen());
                d.Click(platform::IDCANCEL);
            } else {
                d.Click(platform::IDOK);
            }
        });
        EXPECT_TRUE(dlg->Commands().Execute(cmd::ConfigureAcquire));
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(config().SamplesPerRecord, c.samples);
    }
}

// Limits near 2^30: 10,000,000 samples x 500 records wraps in 32 bits below the limit; the
// products are taken in 64 bits, in OK and in the corrections of the two fields.
TEST_F(AcquireDialogTest, SampleCountsAreMultipliedWithoutWrapping)
{
    OpenWindow();
    {
        A acquire(dlg.get());
        acquire.SamplesPerRecord = 10000000;
        acquire.RecordsPerAcquisition = 500;
        acquire.Acquisitions = 1;
        acquire.MaxRecords = 256000;
        acquire.MinSamples = 128;
        ScriptedPrompts prompts;
        prompts.Dialog(A::IDD, [&](platform::Dialog& d) {
            prompts.Answer(platform::IDOK, FormatResString(sid::ReduceSamplesPerAcquisition, 1073741823u));
            d.Click(platform::IDOK);
            EXPECT_TRUE(d.IsOpen());
            // Typing the records: corrected to what the samples leave, here below the record limit.
            d.SetItemText(A::IDC_RECORDS, "200");
            EXPECT_EQ(d.ItemText(A::IDC_RECORDS), "107");
            // Typing the samples with 107 records: corrected to the limit / records.
            d.SetItemText(A::IDC_SAMPLES, "20000000");
            EXPECT_EQ(d.ItemText(A::IDC_SAMPLES), std::to_string(1073741823 / 107));
            d.Click(platform::IDCANCEL);
        });
        EXPECT_EQ(acquire.DoModal(), platform::IDCANCEL);
    }
    {
        // With the default record limit of 100 the record limit is the smaller one.
        A acquire(dlg.get());
        acquire.SamplesPerRecord = 10000000;
        acquire.RecordsPerAcquisition = 1;
        ScriptedPrompts prompts;
        prompts.Dialog(A::IDD, [&](platform::Dialog& d) {
            d.SetItemText(A::IDC_RECORDS, "200");
            EXPECT_EQ(d.ItemText(A::IDC_RECORDS), "100");
            d.Click(platform::IDCANCEL);
        });
        acquire.DoModal();
    }
}

TEST_F(AcquireDialogTest, WithoutAMasterBoardTheDialogEndsAtOnce)
{
    // No system open: the dialog never shows (a strict handler fails any modal run).
    A acquire;
    EXPECT_EQ(acquire.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(log.Has("CAcquireDlg::OnInitDialog() could not retrieve board"));
    O options;
    EXPECT_EQ(options.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(log.Has("CAdmaOptionsDlg::OnInitDialog() could not retrieve board"));
}

TEST_F(AcquireDialogTest, OkStoresTheSettingsAndEveryBoardsRecordAndRefreshesTheTools)
{
    OpenWindow(2, 13, 2);
    config().TransferMethod = 0;
    config().AutoDmaMode = 0;
    config().SetSampleRateFromScale = true;
    dlg->UpdateSampleRate();
    const double rateBefore = config().SampleRateHz;
    dlg->PostCommand(cmd::ConfigureTrigger.At(0));
    dlg->PostCommand(cmd::ConfigureHorizontal);
    Settle();
    CTriggerDlg* trigger = dlg->TriggerTool();
    CHorizontalDlg* horizontal = dlg->HorizontalTool();
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(horizontal, nullptr);
    ASSERT_EQ(trigger->Control<QComboBox>(CTriggerDlg::IDC_OPERATION)->currentIndex(), 0);
    // Changed behind the tools' backs: they show it only when refreshed.
    config().Boards[0].TrigOperationListItem = 1;
    config().Boards[0].ExternalClockMHz = 123.0;

    {
        // Cancel stores nothing, also after the options were changed and accepted.
        ScriptedPrompts prompts;
        prompts.Dialog(A::IDD, [&](platform::Dialog& d) {
            d.Control<QRadioButton>(A::IDC_DUAL_PORTED)->click();
            d.SetItemText(A::IDC_SAMPLES, "4096");
            d.Click(platform::IDCANCEL);
        });
        EXPECT_TRUE(dlg->Commands().Execute(cmd::ContextConfigureAcquire));
        EXPECT_EQ(config().TransferMethod, 0);
        EXPECT_EQ(config().SamplesPerRecord, 8192u);
        EXPECT_EQ(trigger->Control<QComboBox>(CTriggerDlg::IDC_OPERATION)->currentIndex(), 0);
    }

    ScriptedPrompts prompts;
    prompts.Dialog(A::IDD, [&](platform::Dialog& d) {
        // On an AutoDMA board single-ported memory cannot be chosen, though it is the checked one.
        EXPECT_TRUE(Checked(d, A::IDC_SINGLE_PORTED));
        EXPECT_FALSE(On(d, A::IDC_SINGLE_PORTED));
        EXPECT_FALSE(On(d, A::IDC_OPTIONS));
        d.Control<QRadioButton>(A::IDC_DUAL_PORTED)->click();
        EXPECT_TRUE(On(d, A::IDC_OPTIONS));
        EXPECT_FALSE(On(d, A::IDC_RECORDS));
        d.SetItemText(A::IDC_SAMPLES, "2048");
        d.SetItemText(A::IDC_BUFFER_RECORDS, "4");
        d.SetItemText(A::IDC_BUFFERS, "3");
        prompts.Dialog(O::IDD, [&](platform::Dialog& o) {
            o.Control<QRadioButton>(O::IDC_MODE_NPT)->click();
            o.Click(platform::IDOK);
        });
        d.Click(A::IDC_OPTIONS);
        d.Click(platform::IDOK);
    });
    EXPECT_TRUE(dlg->Commands().Execute(cmd::PanelAcquireSettings));
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().TransferMethod, 2);
    EXPECT_EQ(config().SamplesPerRecord, 2048u);
    EXPECT_EQ(config().RecordsPerTransfer, 4);
    EXPECT_EQ(config().TransfersPerAcquisition, 3);
    EXPECT_EQ(config().AutoDmaMode, 1);
    for (CBoard* board : dlg->SystemBoards()) {
        const CBoardConfig* record = board->GetSettings().m_boardRecord;
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->SamplesPerRecord, 2048u);
        EXPECT_EQ(record->RecordsPerCapture, config().RecordsPerCapture);
        EXPECT_DOUBLE_EQ(record->PreTrigPercent, config().GetPreTriggerPercent());
        EXPECT_DOUBLE_EQ(record->RecordSampleRateHz, config().SampleRateHz);
    }
    EXPECT_EQ(dlg->SystemBoards().size(), 2u);
    // The rate follows the shorter record from the time base.
    EXPECT_LT(config().SampleRateHz, rateBefore);
    // The AutoDMA mode changed: the trigger tool was refreshed; the horizontal tool always is.
    EXPECT_EQ(trigger->Control<QComboBox>(CTriggerDlg::IDC_OPERATION)->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(horizontal->ExternalMHz, 123.0);
}

TEST_F(AcquireDialogTest, AutoDmaOptionsOfferOnlyWhatTheMasterBoardSupports)
{
    // No on-board memory: FIFO is forced and dual-ported memory cannot be chosen.
    OpenWindow(2, 13, 1, 0);
    ASSERT_FALSE(System().GetMasterBoard()->HasOnBoardMemory());
    config().AutoDmaMode = 0;
    {
        O options(dlg.get());
        options.FifoSource = 0;
        ScriptedPrompts prompts;
        prompts.Dialog(O::IDD, [&](platform::Dialog& d) {
            EXPECT_TRUE(Checked(d, O::IDC_SOURCE_FIFO));
            EXPECT_FALSE(On(d, O::IDC_SOURCE_DUAL));
            EXPECT_FALSE(On(d, O::IDC_MODE_PASSTHROUGH)); // no coprocessor
            d.Click(platform::IDOK);
        });
        EXPECT_EQ(options.DoModal(), platform::IDOK);
        EXPECT_EQ(options.FifoSource, 1);
    }

    // Coprocessor passthrough: no sample interleave, FIFO only. The mode is stored as soon as
    // it is chosen, and stays so after Cancel.
    dlg->OnExit();
    dlg.reset();
    OpenWindow(2, 22, 1);
    config().AutoDmaMode = 0;
    O options(dlg.get());
    options.Mode = 1; // the stored mode is shown, not the one handed in
    ScriptedPrompts prompts;
    prompts.Dialog(O::IDD, [&](platform::Dialog& d) {
        EXPECT_TRUE(Checked(d, O::IDC_MODE_TRADITIONAL));
        EXPECT_TRUE(Checked(d, O::IDC_SOURCE_DUAL));
        EXPECT_TRUE(On(d, O::IDC_INTERLEAVE));
        EXPECT_TRUE(On(d, O::IDC_HEADERS));
        d.Control<QRadioButton>(O::IDC_MODE_PASSTHROUGH)->click();
        EXPECT_FALSE(On(d, O::IDC_INTERLEAVE));
        EXPECT_FALSE(On(d, O::IDC_HEADERS));
        EXPECT_TRUE(Checked(d, O::IDC_SOURCE_FIFO));
        EXPECT_FALSE(On(d, O::IDC_SOURCE_DUAL));
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(options.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(config().AutoDmaMode, 2);
}

TEST(AutoDmaMode, WizardModesMapToTheDriversModeBits)
{
    LogCapture log;
    const int expected[] = {0x400, 0x100, 0, 0x200};
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(autodma_mode_from_std_mode(mode), expected[mode]) << mode;
    EXPECT_FALSE(log.Has("autodma_mode_from_std_mode() passed invalid mode"));
    EXPECT_EQ(autodma_mode_from_std_mode(4), 0);
    EXPECT_TRUE(log.Has("autodma_mode_from_std_mode() passed invalid mode"));
}
