// The dynamic response, external trigger and cross-talk dialogs: conversions, checks and the
// rules of their lists and radio buttons.
#include "calibration/wizard/ui/CalCrossTalkConfigDlg.h"
#include "calibration/wizard/ui/CalDynConfigDlg.h"
#include "calibration/wizard/ui/CalEtrConfigDlg.h"
#include "core/NumberFormat.h"
#include "kvx/Acquisition.h"
#include "tests/calibration/wizard/ui/CalOptionsDlgFixture.h"

#include <QComboBox>

#include <set>

namespace korvel::test {
namespace {

using Dyn = CCalDynConfigDlg;
using Etr = CCalEtrConfigDlg;
using Xt = CCalCrossTalkConfigDlg;

// The config and the dialog use different units, so this test follows values both ways: the upper
// limit is shown as twice the stored percentage, and frequencies are stored in hertz but shown in
// megahertz.
TEST_F(CalOptionsDlgTest, DynamicResponseShowsNyquistPercentAndMegahertz)
{
    // A stored 100 must appear as 200 and 2.5e6 Hz as 2.5. The step flag 0 selects the ratio
    // button.
    CCalConfig c;
    c.DynUpperFreqLimit_percent = 100;
    c.DynLowerFreqLimit_hz = 2.5e6;
    c.DynUseCustomFrequencyStep = 0;
    Dyn dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(Dyn::IDC_UPPER), "200");
        EXPECT_EQ(d.ItemText(Dyn::IDC_LOWER), "2.5");
        // The label has to carry the Ω sign itself, not the word spelled out, so both searches are
        // needed.
        EXPECT_EQ(d.ItemText(Dyn::IDC_LOWER_50_OHM_LABEL).find("Ohm"), std::string::npos);
        EXPECT_NE(d.ItemText(Dyn::IDC_LOWER_50_OHM_LABEL).find("Ω"), std::string::npos);
        EXPECT_TRUE(Checked(d, Dyn::IDC_RATIO));
        EXPECT_FALSE(Enabled(d, Dyn::IDC_STEP));
        d.Click(Dyn::IDC_USER_DEFINED);
        EXPECT_TRUE(Enabled(d, Dyn::IDC_STEP));
        // 500.5 lies just above the limit of the shown value, which is 500, not the 250 that ends
        // up stored.
        Set(d, Dyn::IDC_UPPER, "500.5");
        ExpectRefused(d, "Please enter a number between 0 and 500.");
        Set(d, Dyn::IDC_OFFSET, "-101");
        // The upper limit is made valid again so that the bad offset is the entry left to be
        // refused.
        Set(d, Dyn::IDC_UPPER, "500");
        ExpectRefused(d, "Please enter an integer between -100 and 100.");
        Set(d, Dyn::IDC_OFFSET, "-100");
        // The frequencies have no limits here.
        Set(d, Dyn::IDC_LOWER, "-5");
        // 0.25 MHz is stored as 250000 Hz.
        Set(d, Dyn::IDC_STEP, "0.25");
        d.Click(platform::IDOK);
    });
    // The typed 500 is halved on the way back, giving 250. Both 500 and the offset -100 sit
    // exactly on their limits, so the limits are inclusive.
    EXPECT_EQ(c.DynUpperFreqLimit_percent, 250.0);
    EXPECT_EQ(c.DynLowerFreqLimit_hz, -5e6);
    EXPECT_EQ(c.DynCustomFrequencyStep_hz, 250000.0);
    EXPECT_EQ(c.DynUseCustomFrequencyStep, 1);
    EXPECT_EQ(c.DynFreqOffset_bins, -100);
}

// Reset writes the defaults into the config at once and shows them in the dialog's units. A later
// Cancel does not bring the earlier values back.
TEST_F(CalOptionsDlgTest, DynamicResponseResetShowsTheConvertedDefaults)
{
    CCalConfig c;
    // These three values differ from the defaults, so a Reset that missed one of them would show
    // up in the comparison at the end.
    c.DynUseCustomFrequencyStep = 1;
    c.DynUpperFreqLimit_percent = 30;
    c.DcLeakage_bins = 99;
    Dyn dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        ResetYes(d, Dyn::IDC_RESET);
        EXPECT_EQ(d.ItemText(Dyn::IDC_UPPER), "200");
        EXPECT_EQ(d.ItemText(Dyn::IDC_LOWER), "0.01");
        EXPECT_EQ(d.ItemText(Dyn::IDC_STEP), "1");
        EXPECT_EQ(d.ItemText(Dyn::IDC_LOWER_50_OHM), "0.1");
        EXPECT_EQ(d.ItemText(Dyn::IDC_DC_LEAKAGE), "10");
        EXPECT_TRUE(Checked(d, Dyn::IDC_RATIO));
        EXPECT_FALSE(Enabled(d, Dyn::IDC_STEP));
        d.Click(platform::IDCANCEL);
    });
    // A newly built config holds the defaults. An empty list of differences after Cancel proves
    // that Reset itself changed the config.
    CCalConfig expected;
    EXPECT_EQ(Differences(c, expected), std::vector<std::string>{});
}

// The comparison is strict: 90 with 90 is refused just as 95 with 90 is, while 5 with 90 passes.
TEST_F(CalOptionsDlgTest, ExternalTriggerMinimumMustBeBelowMaximum)
{
    struct
    {
        const char* min;
        const char* max;
        bool accepted;
    } const cases[] = {{"90", "90", false}, {"95", "90", false}, {"5", "90", true}};
    for (const auto& k : cases) {
        CCalConfig c;
        Etr dlg;
        const int result = Run(dlg, c, [&](platform::Dialog& d) {
            Set(d, Etr::IDC_MIN_SIGNAL, k.min);
            Set(d, Etr::IDC_MAX_SIGNAL, k.max);
            if (k.accepted) {
                d.Click(platform::IDOK);
                return;
            }
            ExpectRefused(d, "Enter a maximum value that is greater than the minimum value.");
            // After the refusal the focus is on the maximum, the field the message asks the user
            // to change.
            EXPECT_EQ(d.focusWidget(), d.Item(Etr::IDC_MAX_SIGNAL));
            d.Click(platform::IDCANCEL);
        });
        // A refused dialog stays open and has to be left by Cancel, so the result also tells
        // whether OK was accepted.
        EXPECT_EQ(result, k.accepted ? platform::IDOK : platform::IDCANCEL) << k.min << " " << k.max;
        if (k.accepted) {
            EXPECT_EQ(c.MinSignal_percent, 5.0);
            EXPECT_EQ(c.MaxSignal_percent, 90.0);
        }
    }
}

TEST_F(CalOptionsDlgTest, ExternalTriggerListsTheMasterRangesAndStoresTheRangeAtOnce)
{
    OpenBoard();
    CBoard* master = System().GetMasterBoard();
    // The ids are gathered in the order of the global table. The dialog's list is expected in that
    // order too, so list index i stands for supported[i].
    std::vector<int> supported;
    for (const auto& row : CGlobal::Instance().m_extTriggerRanges)
        if (master->IsExternalTriggerRangeSupported(row.m_id))
            supported.push_back(row.m_id);
    // Two ranges are needed because the test starts on the second and moves to the first.
    ASSERT_GE(supported.size(), 2u);

    CCalConfig c;
    c.RangeId = supported[1];
    // With all ranges measured the list is disabled, yet it still selects the stored range. The
    // slope flag is 0, so its list is enabled.
    c.MeasureAllRanges = 1;
    c.MeasureAllSlopes = 0;
    c.SlopeListItem = 1;
    // The frequency is kept in hertz and shown in kilohertz: 2500 appears as 2.5.
    c.SignalFrequency_hz = 2500;
    Etr dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        auto* ranges = d.Control<QComboBox>(Etr::IDC_RANGE);
        ASSERT_EQ(ranges->count(), static_cast<int>(supported.size()));
        EXPECT_EQ(ranges->currentData().toInt(), supported[1]);
        EXPECT_FALSE(Enabled(d, Etr::IDC_RANGE));
        EXPECT_TRUE(Enabled(d, Etr::IDC_SLOPE));
        EXPECT_EQ(d.Control<QComboBox>(Etr::IDC_SLOPE)->currentIndex(), 1);
        EXPECT_EQ(d.ItemText(Etr::IDC_FREQUENCY), "2.5");
        d.Click(Etr::IDC_SELECTED_RANGE);
        EXPECT_TRUE(Enabled(d, Etr::IDC_RANGE));
        ranges->setCurrentIndex(0);
        // This click must follow the change to index 0. The earlier radio click came while
        // supported[1] was still selected, so this one leaves supported[0] in the config.
        d.Click(Etr::IDC_ALL_SLOPES);
        EXPECT_FALSE(Enabled(d, Etr::IDC_SLOPE));
        d.Click(platform::IDCANCEL);
    });
    // The radio button stored the range then selected; Cancel keeps it.
    EXPECT_EQ(c.RangeId, supported[0]);
    // Unlike the range, the choice between all ranges and one waits for OK, so Cancel leaves it at
    // 1.
    EXPECT_EQ(c.MeasureAllRanges, 1);

    c.RangeId = 12345; // no such range: the first is selected
    Etr again;
    Run(again, c, [&](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QComboBox>(Etr::IDC_RANGE)->currentIndex(), 0);
        ResetYes(d, Etr::IDC_RESET);
        EXPECT_TRUE(Checked(d, Etr::IDC_ALL_RANGES));
        EXPECT_FALSE(Enabled(d, Etr::IDC_RANGE));
        EXPECT_EQ(d.ItemText(Etr::IDC_FREQUENCY), "1");
        d.Click(platform::IDCANCEL);
    });
    // The id 12345 is gone although the dialog was cancelled, and the frequency is back from 2500
    // to its default of 1000 Hz.
    EXPECT_EQ(c.RangeId, supported[0]);
    EXPECT_EQ(c.SignalFrequency_hz, 1000.0);
}

// No board is opened here, so there is no master board to supply ranges. OK on the empty list
// replaces the stored 3 with -1.
TEST_F(CalOptionsDlgTest, ExternalTriggerWithoutABoardHasNoRanges)
{
    CCalConfig c;
    c.RangeId = 3;
    Etr dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QComboBox>(Etr::IDC_RANGE)->count(), 0);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.RangeId, -1);
}

TEST_F(CalOptionsDlgTest, CrossTalkRatesAreDistinctAscendingAndOnlyAPickedOneIsStored)
{
    // The set sorts the rates and merges ids that share a frequency, which gives the order and
    // length expected of the list.
    std::set<double> distinct;
    for (kvx::sample_rate_id_t id : kvx::valid_sample_rate_ids())
        distinct.insert(*kvx::sample_rate_frequency(id));
    CCalConfig c;
    c.SampleRate_mhz = 1.5;
    c.SamplingSource = 1;
    Xt dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        auto* rates = d.Control<QComboBox>(Xt::IDC_RATE);
        ASSERT_EQ(rates->count(), static_cast<int>(distinct.size()));
        int i = 0;
        for (double hz : distinct) {
            EXPECT_EQ(rates->itemText(i).toStdString(), FormatSiValue(hz, "S/s"));
            // The item carries the id that the library finds for this frequency. Where several ids
            // share a frequency, that lookup decides which one is used.
            EXPECT_EQ(rates->itemData(i).toInt(),
                      static_cast<int>(kvx::to_c(kvx::sample_rate_id_from_frequency(hz))));
            ++i;
        }
        // A rate that is not in the list shows as the next one up: between 1 and 2 MS/s, 1.5 would
        // show as 2. This needs a rate of at least 1.5 MS/s, or the iterator would be the end.
        const double shown = *distinct.lower_bound(1.5e6);
        EXPECT_EQ(rates->currentText().toStdString(), FormatSiValue(shown, "S/s"));
        EXPECT_TRUE(Checked(d, Xt::IDC_SELECT_RATE));
        EXPECT_TRUE(Enabled(d, Xt::IDC_RATE));
        EXPECT_FALSE(Enabled(d, Xt::IDC_CLOCK));
        d.Click(platform::IDOK);
    });
    // OK without a pick keeps the stored 1.5. The rounded-up rate on display is not written back.
    EXPECT_EQ(c.SampleRate_mhz, 1.5);

    Xt picked;
    Run(picked, c, [&](platform::Dialog& d) {
        auto* rates = d.Control<QComboBox>(Xt::IDC_RATE);
        rates->setCurrentIndex(0);
        d.Click(platform::IDOK);
    });
    // The list works in hertz and the config in megahertz, hence the division.
    EXPECT_EQ(c.SampleRate_mhz, *distinct.begin() / 1e6);

    // Above every rate: the last one.
    c.SampleRate_mhz = 1e6;
    // 1e6 MHz is 1e12 S/s, so there is no next rate up to show.
    Xt above;
    Run(above, c, [&](platform::Dialog& d) {
        auto* rates = d.Control<QComboBox>(Xt::IDC_RATE);
        EXPECT_EQ(rates->currentIndex(), rates->count() - 1);
        d.Click(platform::IDCANCEL);
    });
}

TEST_F(CalOptionsDlgTest, CrossTalkSourcesSetTheEnabledStates)
{
    // Each row gives the stored source, the radio button it checks, and whether the rate list and
    // the clock field are enabled.
    struct
    {
        int source;
        int radio;
        bool rate, clock;
    } const cases[] = {{0, Xt::IDC_MAX_RATE, false, false},
                       {1, Xt::IDC_SELECT_RATE, true, false},
                       {2, Xt::IDC_SELECT_CLOCK, false, true},
                       {3, Xt::IDC_SELECT_CLOCK, true, true}}; // the template's states
    for (const auto& k : cases) {
        CCalConfig c;
        c.SamplingSource = k.source;
        Xt dlg;
        Run(dlg, c, [&](platform::Dialog& d) {
            EXPECT_TRUE(Checked(d, k.radio)) << k.source;
            EXPECT_EQ(Enabled(d, Xt::IDC_RATE), k.rate) << k.source;
            EXPECT_EQ(Enabled(d, Xt::IDC_CLOCK), k.clock) << k.source;
            d.Click(platform::IDOK);
        });
        // OK without a change returns the source as it was. Source 3 checks the clock button, yet
        // it is not turned into 2.
        EXPECT_EQ(c.SamplingSource, k.source);
    }
    CCalConfig c;
    c.SamplingSource = 0;
    Xt dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        d.Click(Xt::IDC_SELECT_CLOCK);
        EXPECT_FALSE(Checked(d, Xt::IDC_MAX_RATE));
        EXPECT_TRUE(Enabled(d, Xt::IDC_CLOCK));
        // Zero is just outside the range, whose lower end is 1e-06, so the clock must be positive.
        Set(d, Xt::IDC_CLOCK, "0");
        ExpectRefused(d, "Please enter a number between 1e-06 and 1000000.");
        // Reset works while the clock field still holds the refused 0, and replaces it with 1.
        ResetYes(d, Xt::IDC_RESET);
        EXPECT_TRUE(Checked(d, Xt::IDC_SELECT_RATE));
        EXPECT_TRUE(Enabled(d, Xt::IDC_RATE));
        EXPECT_FALSE(Enabled(d, Xt::IDC_CLOCK));
        EXPECT_EQ(d.ItemText(Xt::IDC_CLOCK), "1");
        d.Click(platform::IDCANCEL);
    });
    // The test began with source 0. Finding 1 after Cancel shows that Reset had already written
    // the default.
    EXPECT_EQ(c.SamplingSource, 1);
    EXPECT_EQ(c.MaxCrossTalk_decibels, -70.0);
}

} // namespace
} // namespace korvel::test
