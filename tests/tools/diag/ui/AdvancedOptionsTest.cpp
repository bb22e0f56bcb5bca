/*
 * Drives the advanced options dialog, its password prompt and the debug flags editor as a user
 * would, then checks the dialog fields that the caller reads afterwards. Each modal dialog or
 * message box has to be queued in the scripted prompts before the click or DoModal call that
 * raises it, which is why the scripts nest. The password lives in the registry store under a
 * temporary home, while CGlobal is one instance shared by the tests.
 */
#include "tools/diag/ui/DebugDlg.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "platform/RegistryStore.h"
#include "platform/ui/Ids.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoardFactory.h"
#include "tools/diag/FactoryModePassword.h"
#include "tools/diag/ui/DebugFlagsDlg.h"
#include "tools/diag/ui/DebugOptionsDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

using D = CDebugDlg;
using P = CDebugOptionsDlg;
using F = CDebugFlagsDlg;

constexpr const char* kPassword = "4711";

class AdvancedOptions : public ::testing::Test
{
protected:
    AdvancedOptions() { CGlobal::Instance().BuildValueTables(); }
    static void Provision(const char* password)
    {
        platform::RegistryStore().SetString(kFactoryModeKey, kFactoryModeValue, password);
    }
    static void Type(platform::Dialog& d, int id, const char* text)
    {
        d.Control<QLineEdit>(id)->setText(QString::fromUtf8(text));
    }
    // Clicks only when the state differs, so the dialog's own click handling runs and asking for
    // the state already present changes nothing.
    static void Check(platform::Dialog& d, int id, bool on)
    {
        auto* box = d.Control<QAbstractButton>(id);
        if (box->isChecked() != on)
            d.Click(id);
    }
    // Runs the dialog; drive works it and ends it.
    int Run(D& dlg, std::function<void(platform::Dialog&)> drive)
    {
        // The script is queued first because DoModal does not return until drive has closed the
        // dialog.
        prompts.Dialog(D::IDD, std::move(drive));
        const int result = dlg.DoModal();
        EXPECT_TRUE(prompts.Done());
        return result;
    }

    TempHome home;
    LogCapture log;
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(AdvancedOptions, TheRightPasswordLetsAFactoryModeThrough)
{
    Provision(kPassword);
    D dlg;
    const int result = Run(dlg, [&](platform::Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Advanced Options");
        d.Click(D::IDC_MODE_STATION);
        // Queued from inside the outer script, since the password prompt appears during the click
        // on OK further down, while the outer dialog is still open.
        prompts.Dialog(P::IDD, [&](platform::Dialog& p) {
            EXPECT_EQ(p.windowTitle().toStdString(), "Enter password");
            auto* edit = p.Control<QLineEdit>(P::IDC_PASSWORD);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            EXPECT_TRUE(edit->text().isEmpty());
            // Wrong: said so, the focus on the password, the prompt stays.
            for (const char* wrong : {"4712", "471", "47110", " 4711", ""}) {
                // One digit changed, one missing, one extra, a leading space and nothing at all:
                // the comparison has to be exact, without trimming or prefix matches.
                Type(p, P::IDC_PASSWORD, wrong);
                prompts.Answer(platform::IDOK, "Invalid password");
                p.Click(platform::IDOK);
                EXPECT_TRUE(p.IsOpen()) << wrong;
                EXPECT_EQ(p.focusWidget(), edit);
            }
            Type(p, P::IDC_PASSWORD, kPassword);
            p.Click(platform::IDOK);
            EXPECT_FALSE(p.IsOpen());
            // The control is read after the prompt has closed but while its object still exists,
            // which shows that the text was wiped and not merely destroyed.
            EXPECT_TRUE(edit->text().isEmpty()) << "nothing of it stays in the control";
        });
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(dlg.Mode, 2);
    // Neither the accepted entry nor a longer wrong one that contains it may reach the log.
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(AdvancedOptions, CancellingThePasswordKeepsAdvancedOptionsOpen)
{
    Provision(kPassword);
    D dlg;
    const int result = Run(dlg, [&](platform::Dialog& d) {
        d.Click(D::IDC_MODE_RND);
        prompts.Dialog(P::IDD, [](platform::Dialog& p) { p.Click(platform::IDCANCEL); });
        // Cancelling the password only abandons this OK. The options dialog stays up, and it takes
        // its own Cancel to end it.
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen());
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(result, platform::IDCANCEL);
}

TEST_F(AdvancedOptions, UnprovisionedNothingMatches)
{
    // The null pass stores nothing and must come first, because the second pass leaves an empty
    // password in the store. In both states even an empty entry is refused, so a missing password
    // cannot be matched by leaving the field blank.
    for (const char* stored : {static_cast<const char*>(nullptr), ""}) {
        if (stored)
            Provision(stored);
        EXPECT_FALSE(FactoryModePasswordMatches(""));
        EXPECT_FALSE(FactoryModePasswordMatches("0000"));
    }
    Provision(kPassword);
    EXPECT_TRUE(FactoryModePasswordMatches(kPassword));
    // A trailing newline is not stripped before the comparison.
    EXPECT_FALSE(FactoryModePasswordMatches("4711\n"));
}

TEST_F(AdvancedOptions, FromAFactoryModeNoPasswordIsAsked)
{
    D dlg;
    // Both fields are set so that the dialog starts out in a factory mode. No password prompt is
    // queued, and moving from mode 2 to mode 1 has to succeed without one.
    dlg.Mode = dlg.StoredMode = 2;
    EXPECT_EQ(Run(dlg,
                  [](platform::Dialog& d) {
                      EXPECT_TRUE(d.Control<QRadioButton>(D::IDC_MODE_STATION)->isChecked());
                      d.Click(D::IDC_MODE_RND);
                      d.Click(platform::IDOK);
                  }),
              platform::IDOK);
    EXPECT_EQ(dlg.Mode, 1);
}

TEST_F(AdvancedOptions, MaxSamplesMustBeZeroOrAtLeast128AndFitTheSettingsFile)
{
    D dlg;
    Run(dlg, [&](platform::Dialog& d) {
        // 64 lies in the refused gap between 0 and 128. The dialog stays open and the focus
        // returns to the field to be corrected.
        Type(d, D::IDC_MAX_KSAMPLES, "64");
        prompts.Answer(platform::IDOK, "Please enter an integer between 128 and 131072, or 0.");
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.focusWidget(), d.Item(D::IDC_MAX_KSAMPLES));
        // Above what the settings file takes.
        Type(d, D::IDC_MAX_KSAMPLES, "3000000");
        prompts.Answer(platform::IDOK, "2097152");
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen());
        // The upper limit itself is accepted, so the range is inclusive at 2097152.
        Type(d, D::IDC_MAX_KSAMPLES, "2097152");
        d.Click(platform::IDOK);
        EXPECT_FALSE(d.IsOpen());
    });
    EXPECT_EQ(dlg.SimBoardMaxKSamples, 2097152);
    // A fresh dialog shows that 0 passes even though it is below the minimum of 128.
    D zero;
    Run(zero, [&](platform::Dialog& d) {
        Type(d, D::IDC_MAX_KSAMPLES, "0");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(zero.SimBoardMaxKSamples, 0);
}

TEST_F(AdvancedOptions, MemoryControlsFollowTheAutomaticOptions)
{
    D dlg;
    dlg.HasECC = false;
    Run(dlg, [&](platform::Dialog& d) {
        EXPECT_FALSE(d.Item(D::IDC_DISABLE_ECC)->isEnabled());
        // Automatic memory options (the default): the three options and the KB are off.
        for (const int id : {D::IDC_NO_CAPTURE_DURING_DISPLAY, D::IDC_NO_MAPPED_FILES, D::IDC_LIMIT_ALLOC,
                             D::IDC_KB_PER_CHANNEL, D::IDC_KB_PER_CHANNEL_LABEL})
            EXPECT_FALSE(d.Item(id)->isEnabled()) << id;
        // With the automatic choice off, the KB field depends on the allocation limit as well. The
        // limit is already ticked here, so the field comes alive at once and goes dead again when
        // the limit is unticked.
        Check(d, D::IDC_AUTO_MEMORY, false);
        EXPECT_TRUE(d.Item(D::IDC_LIMIT_ALLOC)->isEnabled());
        EXPECT_TRUE(d.Item(D::IDC_KB_PER_CHANNEL)->isEnabled());
        Check(d, D::IDC_LIMIT_ALLOC, false);
        EXPECT_FALSE(d.Item(D::IDC_KB_PER_CHANNEL)->isEnabled());
        d.Click(platform::IDCANCEL);
    });
    D ecc;
    // The ECC box depends on HasECC alone in these two runs, which must be set before the dialog
    // is shown.
    ecc.HasECC = true;
    Run(ecc, [](platform::Dialog& d) {
        EXPECT_TRUE(d.Item(D::IDC_DISABLE_ECC)->isEnabled());
        d.Click(platform::IDCANCEL);
    });
}

TEST_F(AdvancedOptions, EnablingTheSimulatorBesideRealBoardsAsksFirst)
{
    CGlobal& global = CGlobal::Instance();
    CGlobal::BoardParts parts;
    // The hardware factory reports one system, which is what makes the simulator box ask before it
    // is ticked.
    parts.makeHardwareFactory = [] {
        auto factory = CGlobal::MakeBoardFactory<TestBoardFactory>(false);
        static_cast<TestBoardFactory*>(factory.get())->systems[1] = TestBoardFactory::System{};
        return factory;
    };
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<TestBoardFactory>(true); };
    parts.driverLoaded = [] { return true; };
    global.SetBoardParts(std::move(parts));
    // The factory is opened ahead of the dialog, so its board is already known when the box is
    // clicked.
    ASSERT_TRUE(global.GetBoardFactory(0)->Open());
    D dlg;
    Run(dlg, [&](platform::Dialog& d) {
        // The same click is answered No and then Yes. No has to put the box back to unticked, so
        // that the second click is again an attempt to enable.
        prompts.Answer(platform::IDNO, "There is at least one physical KVX board present.");
        d.Click(D::IDC_SIMULATOR);
        EXPECT_FALSE(d.Control<QCheckBox>(D::IDC_SIMULATOR)->isChecked());
        prompts.Answer(platform::IDYES, "Do you really want to enable the board simulator?");
        d.Click(D::IDC_SIMULATOR);
        EXPECT_TRUE(d.Control<QCheckBox>(D::IDC_SIMULATOR)->isChecked());
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.UseSimulator, 1);
    // CGlobal outlives the test, so the test factories are taken out again for whatever runs next.
    global.SetBoardParts({});
}

TEST_F(AdvancedOptions, DebugFlagsFollowTheHexWordAndTheBoxes)
{
    F dlg;
    dlg.Flags = 0;
    prompts.Dialog(F::IDD, [&](platform::Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Edit Debug Flags");
        EXPECT_EQ(d.ItemText(F::IDC_WORD), "00000000");
        EXPECT_FALSE(d.Item(F::IDC_MAX_SAMPLES)->isEnabled());
        // Typing FF sets the low eight bits and the boxes follow the word without a click. Of the
        // boxes checked here, 1881 stays clear although its number lies between two that are
        // ticked, so box numbers do not map to bits in plain order.
        Type(d, F::IDC_WORD, "FF");
        for (const int id : {1875, 1876, 1877, 1878, 1879, 1880, 1882})
            EXPECT_TRUE(d.Control<QCheckBox>(id)->isChecked()) << id;
        for (const int id : {1881, 1883, 1887, 1888, 1889})
            EXPECT_FALSE(d.Control<QCheckBox>(id)->isChecked()) << id;
        EXPECT_TRUE(d.Item(F::IDC_MAX_SAMPLES)->isEnabled());
        // Box 1879 holds bit 0x20: FF without it is DF. The same bit governs whether the sample
        // limit can be edited.
        d.Click(1879);
        EXPECT_FALSE(d.Item(F::IDC_MAX_SAMPLES)->isEnabled());
        EXPECT_EQ(d.ItemText(F::IDC_WORD), "000000DF");
        // Box 1888 adds 0x1000, which takes 000000DF to 000010DF and leaves the other bits alone.
        d.Click(1888);
        EXPECT_EQ(d.ItemText(F::IDC_WORD), "000010DF");
        // Zero is refused even though the field is disabled at this point, so the limit is checked
        // whatever the flags say.
        Type(d, F::IDC_MAX_SAMPLES, "0");
        prompts.Answer(platform::IDOK);
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen());
        Type(d, F::IDC_MAX_SAMPLES, "4194303");
        d.Click(platform::IDOK);
    });
    // The script above runs inside this call. Run cannot be used here because it takes the options
    // dialog, not the flags editor.
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(dlg.Flags, 0x10DFu);
    EXPECT_EQ(dlg.MaxKSamplesPerBuffer, 4194303u);
}
