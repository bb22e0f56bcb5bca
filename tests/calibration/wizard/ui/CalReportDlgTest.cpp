// The two chart report dialogs: lengths in the chosen unit and their limits, the measurement
// mask, the vertical scale checks, Reset and help.
#include "calibration/wizard/ui/CalDynReportDlg.h"
#include "calibration/wizard/ui/CalFreqReportDlg.h"
#include "tests/calibration/wizard/ui/CalOptionsDlgFixture.h"

#include <QComboBox>

namespace korvel::test {
namespace {

using DynR = CCalDynReportDlg;
using FreqR = CCalFreqReportDlg;

// Checks the dynamic and frequency report dialogs against a local CCalConfig, which Run hands to
// the dialog and which is inspected again afterwards. Lengths are kept in inches and converted for
// display by the unit index: 0 is inches, 1 millimetres, 2 centimetres. The width limits of 4 and
// 16 inches thus become 101.6 and 406.4 mm, or 10.16 and 40.64 cm. A refused OK keeps the dialog
// open with the focus on the offending field, so those cases finish with Cancel; accepted values
// are read back from the configuration.
TEST_F(CalOptionsDlgTest, ChartWidthLimitsAreShownAndComparedInTheUnit)
{
    struct
    {
        int unit;
        const char* width;
        const char* refusal; // null: accepted
    } const cases[] = {
        {1, "50", "Please enter a value between 101.6 and 406.4 mm."},
        {1, "101.6", nullptr},
        {1, "406.4", nullptr},
        {2, "10", "Please enter a value between 10.16 and 40.64 cm."},
        {2, "10.16", nullptr},
        {0, "16.001", "Please enter a value between 4.000 and 16.000 inch."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.width);
        for (bool dynamic : {true, false}) {
            CCalConfig c;
            c.DynChartSizeUnits = k.unit;
            c.ChartSizeUnits = k.unit;
            std::unique_ptr<CCalOptionsDlg> dlg;
            int widthId = 0;
            if (dynamic) {
                dlg = std::make_unique<DynR>();
                widthId = DynR::IDC_WIDTH;
            } else {
                dlg = std::make_unique<FreqR>();
                widthId = FreqR::IDC_WIDTH;
            }
            const int result = Run(*dlg, c, [&](platform::Dialog& d) {
                Set(d, widthId, k.width);
                if (!k.refusal) {
                    d.Click(platform::IDOK);
                    return;
                }
                ExpectRefused(d, k.refusal);
                EXPECT_EQ(d.focusWidget(), d.Item(widthId));
                d.Click(platform::IDCANCEL);
            });
            EXPECT_EQ(result, k.refusal ? platform::IDCANCEL : platform::IDOK);
        }
    }
}

TEST_F(CalOptionsDlgTest, ChartHeightIsCheckedAfterTheWidth)
{
    CCalConfig c;
    DynR dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(DynR::IDC_WIDTH), "6.500");
        EXPECT_EQ(d.ItemText(DynR::IDC_HEIGHT), "4.000");
        // The width stays at 6.500, which is within its limits, so the refusal can come from the
        // height alone. The lower limit itself is valid: 2.5 is refused and 3 is accepted.
        Set(d, DynR::IDC_HEIGHT, "2.5");
        ExpectRefused(d, "Please enter a value between 3.000 and 12.000 inch.");
        EXPECT_EQ(d.focusWidget(), d.Item(DynR::IDC_HEIGHT));
        Set(d, DynR::IDC_HEIGHT, "3");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.DynChartHeight_inch, 3.0);
}

TEST_F(CalOptionsDlgTest, UnitChangeConvertsTheLengthsAndOkStoresInches)
{
    struct
    {
        int unit;
        const char* width;
        const char* height;
    } const cases[] = {{1, "165.1", "101.6"}, {2, "16.51", "10.16"}};
    for (const auto& k : cases) {
        CCalConfig c;
        FreqR dlg;
        Run(dlg, c, [&](platform::Dialog& d) {
            EXPECT_EQ(d.ItemText(FreqR::IDC_WIDTH), "6.500");
            // Changing the unit rewrites both lengths at once: 6.5 inches becomes 6.5 * 25.4 =
            // 165.1 mm or 6.5 * 2.54 = 16.51 cm, and 4 inches becomes 101.6 mm or 10.16 cm.
            d.Control<QComboBox>(FreqR::IDC_UNIT)->setCurrentIndex(k.unit);
            EXPECT_EQ(d.ItemText(FreqR::IDC_WIDTH), k.width);
            EXPECT_EQ(d.ItemText(FreqR::IDC_HEIGHT), k.height);
            d.Click(platform::IDOK);
        });
        EXPECT_EQ(c.ChartSizeUnits, k.unit);
        // The stored value is still in inches after the change of unit. The small tolerance allows
        // for floating-point rounding in the conversion there and back.
        EXPECT_NEAR(c.ChartWidth_inch, 6.5, 1e-12);
        EXPECT_NEAR(c.ChartHeight_inch, 4.0, 1e-12);
    }
}

TEST_F(CalOptionsDlgTest, DynamicReportMaskKeepsOnlyItsEightBits)
{
    CCalConfig c;
    // Every bit is set, including those without a check box, so bits that the dialog fails to drop
    // would show up in the result.
    c.DynShowChartMask = 0xFFFFFFFFu;
    DynR dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        for (const auto& m : DynR::kMeasurements)
            EXPECT_TRUE(Checked(d, m.id)) << m.id;
        d.Click(DynR::IDC_SNR);
        d.Click(platform::IDOK);
    });
    // 0x7F8 is bits 3 to 10, the eight measurements. Clicking the ticked SNR box clears bit 6,
    // which leaves 0x7B8.
    EXPECT_EQ(c.DynShowChartMask, 0x7F8u & ~(1u << 6));

    // Bit 0 belongs to no measurement. 0x409 goes in, and OK must store 0x408 although no box was
    // touched.
    c.DynShowChartMask = (1u << 3) | (1u << 10) | 1u;
    DynR again;
    Run(again, c, [&](platform::Dialog& d) {
        EXPECT_TRUE(Checked(d, DynR::IDC_WORST_SPUR));
        EXPECT_TRUE(Checked(d, DynR::IDC_NOISE_FLOOR));
        EXPECT_FALSE(Checked(d, DynR::IDC_SFDR));
        PressF1(d);
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(c.DynShowChartMask, (1u << 3) | (1u << 10));
    // The help topic is 0x20000 plus the dialog number, here 289; the frequency report's 131362 is
    // the same sum with 290.
    EXPECT_TRUE(OpenedTopic(0x20000 + 289));
}

TEST_F(CalOptionsDlgTest, FrequencyReportVerticalScaleChecks)
{
    // The rows try one rule at a time. From -3 to 6 the range is 9, so a step of 10 is refused
    // although it lies within 1 to 10, while a step of 9 passes. A minimum of 7 above a maximum of
    // 6 puts the focus on the maximum, and -100 and 0.5 fail the limits of their own fields. The
    // focus of 0 in the accepted row is never read.
    struct
    {
        const char *min, *max, *major;
        const char* refusal; // null: accepted
        int focus;
    } const cases[] = {
        {"-3", "6", "10", "The step value must be less than the vertical range", FreqR::IDC_MAJOR},
        {"-3", "6", "9", nullptr, 0},
        {"7", "6", "1", "The maximum vertical scale value must be greater than the minumun value.",
         FreqR::IDC_MAXIMUM},
        {"-100", "6", "1", "Please enter a number between -99.9 and 99.9.", FreqR::IDC_MINIMUM},
        {"-3", "6", "0.5", "Please enter a number between 1 and 10.", FreqR::IDC_MAJOR},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.major);
        CCalConfig c;
        FreqR dlg;
        const int result = Run(dlg, c, [&](platform::Dialog& d) {
            Set(d, FreqR::IDC_MINIMUM, k.min);
            Set(d, FreqR::IDC_MAXIMUM, k.max);
            Set(d, FreqR::IDC_MAJOR, k.major);
            if (!k.refusal) {
                d.Click(platform::IDOK);
                return;
            }
            ExpectRefused(d, k.refusal);
            EXPECT_EQ(d.focusWidget(), d.Item(k.focus));
            d.Click(platform::IDCANCEL);
        });
        EXPECT_EQ(result, k.refusal ? platform::IDCANCEL : platform::IDOK);
        if (!k.refusal)
            EXPECT_EQ(c.ChartMajorValueY, 9.0);
    }
}

TEST_F(CalOptionsDlgTest, ReportResetsShowTheDefaultsInInches)
{
    CCalConfig c;
    c.ChartSizeUnits = 1;
    // 10 inches is shown as 254.0 because the unit is millimetres. The four changed settings give
    // Reset something visible to restore.
    c.ChartWidth_inch = 10;
    c.ChartMinValueY = -50;
    c.ShowChartTitle = 0;
    FreqR dlg;
    Run(dlg, c, [&](platform::Dialog& d) {
        EXPECT_EQ(d.ItemText(FreqR::IDC_WIDTH), "254.0");
        ResetYes(d, FreqR::IDC_RESET);
        EXPECT_EQ(d.Control<QComboBox>(FreqR::IDC_UNIT)->currentIndex(), 0);
        EXPECT_EQ(d.ItemText(FreqR::IDC_WIDTH), "6.500");
        EXPECT_EQ(d.ItemText(FreqR::IDC_MINIMUM), "-12");
        EXPECT_TRUE(Checked(d, FreqR::IDC_TITLE));
        PressF1(d);
        d.Click(platform::IDCANCEL);
    });
    // The dialog was left with Cancel, yet the configuration equals a default one: a confirmed
    // Reset changes it at once and Cancel does not bring the old values back.
    EXPECT_EQ(Differences(c, CCalConfig()), std::vector<std::string>{});
    EXPECT_TRUE(OpenedTopic(131362));
}

} // namespace
} // namespace korvel::test
