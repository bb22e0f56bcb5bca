// The spectrum information dialog driven by control id over a host holding one computed spectrum.
#include "analysis/ui/AdcDlg.h"

#include "dsp/FFT.h"
#include "dsp/FftSettings.h"
#include "analysis/ui/IAdcDlgHost.h"
#include "tests/analysis/AdcReference.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using korvel::test::ScriptedPrompts;

// 8192 samples at 100 MS/s make bins of about 12.207 kHz. The fundamental at bin 1001 lies near
// 12.22 MHz and its third harmonic, bin 3003, near 36.66 MHz, still below the Nyquist bin 4096.
constexpr std::uint32_t kSamples = 8192;
constexpr double kRate = 100e6;

// Every enabled channel has the same spectrum: a 12-bit sine at bin 1001 with a third harmonic.
class FakeHost : public IAdcDlgHost
{
public:
    // The record holds exactly 1001 cycles, so the sine falls on a bin centre. Its peak stays
    // below 1802, within the signed 12-bit limit of 2047, and the harmonic of amplitude 2 lies
    // about 59 dB under the fundamental.
    FakeHost()
    {
        std::vector<std::int16_t> codes(kSamples);
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            const double t = 2 * M_PI * 1001.0 * i / kSamples;
            codes[i] = static_cast<std::int16_t>(std::lround(1800 * std::sin(t) + 2 * std::sin(3 * t)));
        }
        fft.Init(&settings, 12);
        // The result is kept for SetUp() to assert, since a fatal gtest assertion cannot be used
        // in a constructor.
        ok = fft.CalculateSamples(codes.data(), 12, 2, kSamples, 0);
    }
    bool HaveCapturedData() const override { return captured; }
    bool IsChannelEnabled(int channel) const override { return enabled.count(channel) != 0; }
    // Each request is logged before the lookup in empty, so requests answered with null are
    // recorded too. In that case samples and sampleRate are left as they came.
    const CFFT* ChannelSpectrum(int channel, std::uint32_t& samples, double& sampleRate) override
    {
        analysed.push_back(channel);
        if (empty.count(channel))
            return nullptr;
        samples = kSamples;
        sampleRate = kRate;
        return &fft;
    }

    // Declared before fft, which is given its address: members are destroyed in reverse order, so
    // the settings outlive the FFT.
    FftSettings settings;
    CFFT fft;
    bool ok = false;
    bool captured = true;
    // Channels 0 and 2 are listed as "Ch 1" and "Ch 3", 64 as "Math A" and 72 as "Ref R".
    std::set<int> enabled{0, 2, 64, 72};
    // Channels that are still listed when enabled but have no spectrum to analyse.
    std::set<int> empty;
    std::vector<int> analysed;
};

std::vector<std::string> ComboTexts(platform::Dialog& d)
{
    std::vector<std::string> texts;
    auto* combo = d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL);
    for (int i = 0; i < combo->count(); ++i)
        texts.push_back(combo->itemText(i).toStdString());
    return texts;
}

std::vector<std::string> RowNames(platform::Dialog& d)
{
    std::vector<std::string> names;
    auto* list = d.Control<QTreeWidget>(CAdcDlg::IDC_RESULTS);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names.push_back(list->topLevelItem(i)->text(0).toStdString());
    return names;
}

// Finds a row wherever it stands, for tests that care about its presence and not its position.
bool HasRow(platform::Dialog& d, const std::string& name)
{
    const auto names = RowNames(d);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// SetUp() stops a test at once if the shared spectrum could not be calculated, before its rows are
// compared.
class AdcDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(host.ok); }
    FakeHost host;
    ScriptedPrompts prompts;
};

// DoModal() returns after the callback has clicked Cancel, so all checks on the open dialog are
// made inside the callback.
TEST_F(AdcDlgTest, ListsEnabledChannelsAndAnalysesTheChosenOne)
{
    CAdcDlg dlg(host);
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(ComboTexts(d), (std::vector<std::string>{"Ch 1", "Ch 3", "Math A", "Ref R"}));
        // Neither a preferred channel nor a selection was given, so the dialog analyses the first
        // entry by itself on opening.
        EXPECT_EQ(dlg.AnalysedChannel(), 0);
        // Rows in their order, the bin width always.
        const auto names = RowNames(d);
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names[0], "Fundamental");
        EXPECT_EQ(names[1], "Harmonic 2");
        EXPECT_TRUE(HasRow(d, "Bin width"));
        EXPECT_TRUE(HasRow(d, "ENOB"));
        const std::string fundamental =
            d.Control<QTreeWidget>(CAdcDlg::IDC_RESULTS)->topLevelItem(0)->text(1).toStdString();
        // Searching for "Hz @ " rather than comparing the whole text leaves the number and a unit
        // prefix open; "MHz @ " matches as well.
        EXPECT_NE(fundamental.find("Hz @ "), std::string::npos) << fundamental;
        EXPECT_NE(fundamental.find(" dBFS"), std::string::npos) << fundamental;
        d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL)->setCurrentIndex(1);
        d.Control<QLineEdit>(CAdcDlg::IDC_DC_LEAKAGE)->setText("12");
        d.Click(CAdcDlg::IDC_APPLY);
        EXPECT_EQ(dlg.AnalysedChannel(), 2);
        // The host's log shows that the dialog really asked for channel 2, not merely that it
        // reports that number.
        EXPECT_EQ(host.analysed.back(), 2);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
}

TEST_F(AdcDlgTest, PreferredChannelAndOnlyReferencesBeforeACapture)
{
    host.captured = false;
    CAdcDlg dlg(host);
    // Channel 0 is enabled but not offered before a capture, so the preference cannot be met and
    // the dialog falls back to the first listed entry, channel 72.
    dlg.PreferredChannel = 0;
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(ComboTexts(d), (std::vector<std::string>{"Ref R"}));
        EXPECT_EQ(dlg.AnalysedChannel(), 72);
        d.Click(platform::IDCANCEL);
    });
    dlg.DoModal();

    host.captured = true;
    // Math A stays enabled and therefore listed; it merely yields no spectrum. As the preferred
    // channel it must be selected all the same.
    host.empty = {64};
    CAdcDlg second(host);
    second.PreferredChannel = 64;
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        // A math channel without a spectrum (a histogram) shows an empty list.
        EXPECT_EQ(d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL)->currentText().toStdString(), "Math A");
        EXPECT_EQ(d.Control<QTreeWidget>(CAdcDlg::IDC_RESULTS)->topLevelItemCount(), 0);
        d.Click(platform::IDCANCEL);
    });
    second.DoModal();
}

TEST_F(AdcDlgTest, MaximumHarmonicsRangeAndApplyState)
{
    CAdcDlg dlg(host);
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        auto* apply = d.Control<QPushButton>(CAdcDlg::IDC_APPLY);
        EXPECT_FALSE(apply->isEnabled());
        auto* maxHarmonics = d.Control<QLineEdit>(CAdcDlg::IDC_MAX_HARMONICS);
        maxHarmonics->setText("17");
        EXPECT_TRUE(apply->isEnabled());
        // The answer is queued before the click because the message box opens during it. 17 is the
        // first value above the limit of 16.
        prompts.Answer(platform::IDOK, "between 0 and 16");
        d.Click(CAdcDlg::IDC_APPLY);
        EXPECT_TRUE(d.IsOpen());
        // After the refusal the earlier analysis stays on screen.
        EXPECT_TRUE(HasRow(d, "Harmonic 2"));
        // 5 is the value still in force, which shows that the refused 17 was not taken over:
        // typing it again leaves nothing to apply.
        maxHarmonics->setText("5");
        EXPECT_FALSE(apply->isEnabled());
        // 0 is the lower limit and accepted. Without harmonics the rows for THD, SINAD and ENOB go
        // too, while the fundamental and the bin width remain.
        maxHarmonics->setText("0");
        d.Click(CAdcDlg::IDC_APPLY);
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_EQ(dlg.MaxHarmonicOrder, 0);
        EXPECT_FALSE(HasRow(d, "Harmonic 2"));
        EXPECT_FALSE(HasRow(d, "THD"));
        EXPECT_FALSE(HasRow(d, "SINAD"));
        EXPECT_FALSE(HasRow(d, "ENOB"));
        EXPECT_TRUE(HasRow(d, "Fundamental"));
        EXPECT_TRUE(HasRow(d, "Bin width"));
        // Edited after the last Apply, so OK has to store it. The limit of 0 applied earlier must
        // survive as well; both are checked after DoModal().
        d.Control<QLineEdit>(CAdcDlg::IDC_HARMONIC_LEAKAGE)->setText("4");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.HarmonicLeakageBins, 4);
    EXPECT_EQ(dlg.MaxHarmonicOrder, 0);
}

// The edit to 3 has to be dropped: DcLeakageBins keeps its initial 10 and DoModal() reports
// Cancel.
TEST_F(AdcDlgTest, F9ClosesAsCancelWithoutStoring)
{
    CAdcDlg dlg(host);
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        auto* edit = d.Control<QLineEdit>(CAdcDlg::IDC_DC_LEAKAGE);
        edit->setText("3");
        QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
        QApplication::sendEvent(edit, &f9);
        QApplication::processEvents();
        EXPECT_FALSE(d.IsOpen());
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(dlg.DcLeakageBins, 10);
}

// A board record written by numpy, analysed here as the program's spectrum of it.
class RecordHost : public IAdcDlgHost
{
public:
    // codes is declared first and so is filled before the body runs. The && chain leaves ok false
    // for an empty file without touching the FFT.
    explicit RecordHost(const std::filesystem::path& codesFile) : codes(korvel::test::ReadAdcCodes(codesFile))
    {
        ok = !codes.empty() && fft.Init(&settings, 12) &&
             fft.CalculateSamples(codes.data(), 12, 2, kSamples, 4);
    }
    bool HaveCapturedData() const override { return true; }
    bool IsChannelEnabled(int channel) const override { return channel == 0; }
    const CFFT* ChannelSpectrum(int, std::uint32_t& samples, double& sampleRate) override
    {
        samples = kSamples;
        sampleRate = kRate;
        return &fft;
    }

    std::vector<std::uint16_t> codes;
    FftSettings settings;
    CFFT fft;
    bool ok = false;
};

} // namespace

// The rows are copied out while the dialog is open and compared after it has closed.
TEST(AdcDlgNumpyTest, EveryRowMatchesNumpyAndTheInjectedTruth)
{
    if (!korvel::test::HavePython("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
    korvel::test::TempHome home;
    const korvel::test::AdcReference reference = korvel::test::RunAdcReference(home.Root());
    // A reference with few or no rows would let the comparison at the end pass with little
    // checked, so at least 12 are required.
    ASSERT_GE(reference.expected.size(), 12u);
    RecordHost host(reference.codesFile);
    ASSERT_TRUE(host.ok);
    ScriptedPrompts prompts;
    CAdcDlg dlg(host);
    std::map<std::string, std::string> rows;
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        rows = korvel::test::ResultRows(d);
        d.Click(platform::IDCANCEL);
    });
    dlg.DoModal();
    korvel::test::CheckAdcRows(rows, reference);
}
