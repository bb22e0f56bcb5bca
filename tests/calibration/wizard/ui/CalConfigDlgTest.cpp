// The general calibration options: the transfer pair, Reset, validation and enable rules.
#include "calibration/wizard/ui/CalConfigDlg.h"

#include "tests/calibration/wizard/ui/CalOptionsDlgFixture.h"

namespace korvel::test {
namespace {

using D = CCalConfigDlg;

// Settings that differ from the defaults where it matters below, such as 17 transfers against 3
// and a maximum rate of 250.5 against 100. The long fraction of the verify level would expose a
// value that was rounded for display and then read back from the text.
CCalConfig Changed()
{
    CCalConfig c;
    c.VerifyLevel_percent = 12.345678901234;
    c.VerifyFrequency_hz = 1234567.5;
    c.VerifyPowerCompensation_db = -3.25;
    c.SettlingTime_ms = 25000;
    c.TransfersPerAcquisition = 17;
    c.LimitSampleRate = 1;
    c.MaxSampleRate_MSPS = 250.5;
    c.CalibrateLevel_percent = 33.3;
    c.CalibrateFrequency_hz = 5e6;
    c.UseSquareWave = 0;
    c.TriggerLevel_percent = 12.5;
    c.CalibratePowerCompensation_db = 1.5;
    c.EnableInterpolation = 0;
    c.CalibrateFromDefaults = 1;
    c.EnableTrace = 1;
    c.UseBipolarSignals = 1;
    c.CalibrateVaricap = 1;
    c.BeepOnError = 0;
    return c;
}

TEST_F(CalOptionsDlgTest, GeneralOptionsOkStoresWhatWasLoadedAndCancelNothing)
{
    CCalConfig c = Changed();
    // Kept for comparison, because the dialog edits c in place when OK is pressed.
    const CCalConfig before = c;
    D dlg;
    EXPECT_EQ(Run(dlg, c,
                  [&](platform::Dialog& d) {
                      EXPECT_TRUE(Checked(d, D::IDC_DC_LEVEL));
                      // The trigger level is disabled because UseSquareWave is 0, and the maximum
                      // rate is enabled because LimitSampleRate is 1.
                      EXPECT_FALSE(Enabled(d, D::IDC_TRIGGER_LEVEL));
                      EXPECT_TRUE(Enabled(d, D::IDC_MAX_RATE));
                      d.Click(platform::IDOK);
                  }),
              platform::IDOK);
    EXPECT_TRUE(Differences(c, before).empty());
    // OK without an edit must keep the digits as loaded, not as shown.
    EXPECT_DOUBLE_EQ(c.VerifyLevel_percent, 12.345678901234);

    // A second dialog on the same settings makes real edits, a text and a radio button, and Cancel
    // must drop both.
    D again;
    EXPECT_EQ(Run(again, c,
                  [&](platform::Dialog& d) {
                      Set(d, D::IDC_VERIFY_LEVEL, "50");
                      d.Click(D::IDC_SQUARE_WAVE);
                      d.Click(platform::IDCANCEL);
                  }),
              platform::IDCANCEL);
    EXPECT_TRUE(Differences(c, before).empty());
}

TEST_F(CalOptionsDlgTest, GeneralOptionsResetThenCancelKeepsTheDefaultsAndShowsThem)
{
    CCalConfig c = Changed();
    D dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        // Answering Yes writes the defaults into c at once and reloads the fields, so the enable
        // rules change too: square wave enables the trigger level, and no rate limit disables the
        // maximum rate.
        ResetYes(d, D::IDC_RESET);
        EXPECT_TRUE(Checked(d, D::IDC_SQUARE_WAVE));
        EXPECT_FALSE(Checked(d, D::IDC_DC_LEVEL));
        EXPECT_FALSE(Checked(d, D::IDC_LIMIT_RATE));
        EXPECT_FALSE(Enabled(d, D::IDC_MAX_RATE));
        EXPECT_TRUE(Enabled(d, D::IDC_TRIGGER_LEVEL));
        EXPECT_EQ(d.ItemText(D::IDC_MAX_RATE), "100");
        EXPECT_EQ(d.ItemText(D::IDC_TRANSFERS), "3");
        d.Click(platform::IDCANCEL);
    });
    CCalConfig expected = c;
    expected.ResetGeneralOptions();
    // Compared after Cancel, which therefore does not undo a confirmed Reset.
    EXPECT_TRUE(Differences(c, CCalConfig()).empty());
    EXPECT_EQ(c.BeepOnError, 1);

    // No keeps everything.
    CCalConfig kept = Changed();
    D other;
    Run(other, kept, [&](platform::Dialog& d) {
        // The answer is queued before the click because the question appears during it. With No,
        // neither the fields nor the settings may change.
        prompts.Answer(platform::IDNO, "Reset all settings");
        d.Click(D::IDC_RESET);
        EXPECT_TRUE(Checked(d, D::IDC_DC_LEVEL));
        d.Click(platform::IDCANCEL);
    });
    EXPECT_TRUE(Differences(kept, Changed()).empty());
}

TEST_F(CalOptionsDlgTest, GeneralOptionsValidation)
{
    // The two transfer counts lie just outside the range at either end, 0 below 1 and 1000001
    // above 1000000.
    struct
    {
        int id;
        const char* text;
        const char* refusal; // null: accepted
    } const cases[] = {
        {D::IDC_TRANSFERS, "0", "Please enter an integer between 1 and 1000000."},
        {D::IDC_TRANSFERS, "1000001", "Please enter an integer between 1 and 1000000."},
        {D::IDC_SETTLING_TIME, "50000", nullptr},
        {D::IDC_VERIFY_FREQUENCY, "0.5", "Please enter a number between 1 and 1000000000."},
        {D::IDC_VERIFY_LEVEL, "100.5", "Please enter a number between 0 and 100."},
    };
    for (const auto& k : cases) {
        // New settings and a new dialog for each row, so a value accepted in one row cannot affect
        // the next.
        CCalConfig c;
        D dlg;
        const int result = Run(dlg, c, [&](platform::Dialog& d) {
            Set(d, k.id, k.text);
            if (k.refusal) {
                ExpectRefused(d, k.refusal);
                EXPECT_EQ(d.focusWidget(), d.Item(k.id)) << k.text;
                d.Click(platform::IDCANCEL);
            } else {
                d.Click(platform::IDOK);
            }
        });
        EXPECT_EQ(result, k.refusal ? platform::IDCANCEL : platform::IDOK) << k.text;
        // The settling time is the only row that is accepted, so its value can be checked
        // directly. Another accepted row would need an expected value of its own.
        if (!k.refusal)
            EXPECT_EQ(c.SettlingTime_ms, 50000u);
    }
}

TEST_F(CalOptionsDlgTest, GeneralOptionsEnableRulesAndHelp)
{
    CCalConfig c;
    D dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_TRUE(Enabled(d, D::IDC_TRIGGER_LEVEL));
        EXPECT_TRUE(Enabled(d, D::IDC_TRIGGER_LEVEL_LABEL));
        EXPECT_FALSE(Enabled(d, D::IDC_MAX_RATE));
        // The DC level radio takes the choice away from square wave, and the trigger level is
        // disabled together with its label.
        d.Click(D::IDC_DC_LEVEL);
        EXPECT_FALSE(Enabled(d, D::IDC_TRIGGER_LEVEL));
        EXPECT_FALSE(Enabled(d, D::IDC_TRIGGER_LEVEL_LABEL));
        d.Click(D::IDC_LIMIT_RATE);
        EXPECT_TRUE(Enabled(d, D::IDC_MAX_RATE));
        // The second click clears the box again, so OK stores a LimitSampleRate of 0 while the
        // change to DC level remains.
        d.Click(D::IDC_LIMIT_RATE);
        EXPECT_FALSE(Enabled(d, D::IDC_MAX_RATE));
        PressF1(d);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.UseSquareWave, 0);
    EXPECT_EQ(c.LimitSampleRate, 0);
    EXPECT_TRUE(OpenedTopic(0x20000 + 267));
}

} // namespace
} // namespace korvel::test
