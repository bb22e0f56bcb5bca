/*
 * Runs the calibrator's configure command against its real dialog while a script types values and
 * answers the message boxes. Crossed limits have to be refused with the focus on the maximum
 * field, and accepted limits have to reach the options file byte for byte. The dialog hook and the
 * configuration are process-wide, so the test installs and resets both.
 */
#include "sim/ui/SimCalibratorDlg.h"

#include "kvx/CalibratorPlugin.h"
#include "sim/SimCalConfig.h"
#include "sim/SimCalibrator.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace korvel::test {
namespace {

TEST(SimCalibratorDlgTest, ConfigureRefusesCrossedLimitsThenWritesTheFile)
{
    TempHome home;
    CSimCalibratorDlg::Install();
    CSimCalConfig& config = CSimCalConfig::Instance();
    config = CSimCalConfig();
    config.Path = home.Temp() / "CalSimulator.ini";

    bool levelFocused = false;
    bool frequencyFocused = false;
    ScriptedPrompts prompts;
    prompts.Dialog(CSimCalibratorDlg::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(d.Control<QLineEdit>(CSimCalibratorDlg::IDC_MAX_FREQUENCY)->text(), "10000000");
        d.Control<QLineEdit>(CSimCalibratorDlg::IDC_MIN_LEVEL)->setText("5");
        d.Control<QLineEdit>(CSimCalibratorDlg::IDC_MAX_LEVEL)->setText("1");
        // The answer is queued before the click, because the message box opens while Click is
        // still running.
        prompts.Answer(platform::IDOK, "Maximum level must be greater than minimum level.");
        d.Click(platform::IDOK);
        levelFocused = d.focusWidget() == d.Item(CSimCalibratorDlg::IDC_MAX_LEVEL);
        d.Control<QLineEdit>(CSimCalibratorDlg::IDC_MAX_LEVEL)->setText("5");
        // 3e7 lies above the default maximum of 1e7, so now the frequency check refuses.
        d.Control<QLineEdit>(CSimCalibratorDlg::IDC_MIN_FREQUENCY)->setText("3e7");
        prompts.Answer(platform::IDOK, "Maximum frequency must be greater than minimum frequency.");
        d.Click(platform::IDOK);
        frequencyFocused = d.focusWidget() == d.Item(CSimCalibratorDlg::IDC_MAX_FREQUENCY);
        d.Control<QLineEdit>(CSimCalibratorDlg::IDC_MIN_FREQUENCY)->setText("100");
        d.Click(platform::IDOK); // equal levels are accepted
    });
    EXPECT_EQ(SimCalibratorPlugin(CALIBRATOR_CONFIGURE, nullptr), CALIBRATOR_OK);
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(levelFocused);
    EXPECT_TRUE(frequencyFocused);

    std::ifstream in(config.Path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Binary reading keeps the CR LF pairs visible; the maximum typed nowhere comes out as 1e+07.
    EXPECT_EQ(text.str(), "[SimCalibrator]\r\nFileVersion, 1\r\n\r\n[Options]\r\nMinFrequency_hz, 100\r\n"
                          "MaxFrequency_hz, 1e+07\r\nMinLevel_volts, 5\r\nMaxLevel_volts, 5\r\n\r\n");
    CSimCalConfig read;
    read.Path = config.Path;
    ASSERT_TRUE(read.Read());
    EXPECT_EQ(read.MinLevel, 5.0);
    EXPECT_EQ(read.MinFrequency, 100.0);

    // Removes the hook set by Install, so later tests do not open this dialog.
    SetSimCalibratorConfigureDialog(nullptr);
    config = CSimCalConfig();
}

} // namespace
} // namespace korvel::test
