/*
 * Plays scripted user actions into an option dialog and hands the test its result and the changed
 * settings. A test may call OpenBoard first, then Run, which queues the action under the dialog's
 * template id and calls Edit on the caller's CCalConfig. The help path and the two plugin hooks
 * are process-wide, so they are saved before a test and put back after it.
 */
#pragma once

#include "board/BoardSystem.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/ui/CalOptionsDlg.h"
#include "core/Global.h"
#include "platform/ui/Ids.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/calibration/wizard/CalConfigFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>

namespace korvel::test {

// The option dialogs over an open system of one test board (the master), a help folder with
// every dialog's page, the built-in calibrator as the plugin list and scripted prompts.
class CalOptionsDlgTest : public BoardSystemTest
{
protected:
    // Saves the help path before overwriting it and the two hooks before the test body runs, so a
    // test may replace either hook without affecting the next one.
    void SetUp() override
    {
        BoardSystemTest::SetUp();
        m_savedHelp = CGlobal::Instance().m_helpFile;
        // The trailing slash makes the path end in a separator, so a file name can be appended to
        // its text directly.
        CGlobal::Instance().m_helpFile = home.Root() / "help/";
        std::filesystem::create_directories(home.Root() / "help");
        // A page is named by the decimal value of 0x20000 plus the dialog id: 267 gives 131072 +
        // 267, so "131339.html".
        for (int id :
             {267, 318, 316, 291, 283, 301, 337, 286, 319, 289, 297, 299, 298, 300, 317, 330, 287, 290})
            std::ofstream(home.Root() / "help" / (std::to_string(0x20000 + id) + ".html")) << "<html></html>";
        CCalPluginInfoList::Sources sources;
        sources.simulated = true;
        sources.programPath = PluginPath();
        sources.productVersionText = "2.1.5.0";
        plugins.Fill(sources);
        m_savedChoose = CCalOptionsDlg::ChoosePluginHook();
        m_savedConfigure = CCalOptionsDlg::ConfigurePluginHook();
    }
    // Undoes SetUp before the base class tears down. The null check lets this pass when no board
    // system exists.
    void TearDown() override
    {
        CCalOptionsDlg::ChoosePluginHook() = m_savedChoose;
        CCalOptionsDlg::ConfigurePluginHook() = m_savedConfigure;
        if (CGlobal::Instance().m_boardSystem)
            System().Close();
        CGlobal::Instance().m_helpFile = m_savedHelp;
        BoardSystemTest::TearDown();
    }

    // Opens the system; the master answers these external clock windows (MHz) by clock type.
    void OpenBoard(std::map<std::int32_t, std::pair<double, double>> ranges = {}, std::uint32_t type = 13)
    {
        SimulatedSystem(1, type);
        // The hook is stored and runs later, so it captures the ranges by copy. An empty map
        // leaves the board's own ranges untouched.
        simulated.onCreate = [=](TestBoard& board) {
            if (!ranges.empty())
                board.extClockRanges = ranges;
        };
        // A failed ASSERT leaves this helper but not the calling test, which carries on.
        ASSERT_TRUE(System().Open(nullptr));
        ASSERT_NE(System().GetMasterBoard(), nullptr);
    }

    std::string PluginPath() const { return (home.Root() / "bin/KorvelDSO").string(); }

    // Runs the dialog through Edit on config, driven by drive; the dialog's result.
    int Run(CCalOptionsDlg& dlg, CCalConfig& config, const std::function<void(platform::Dialog&)>& drive)
    {
        // The action has to be queued before Edit, which returns only once the dialog has been
        // dealt with.
        prompts.Dialog(dlg.TemplateId(), drive);
        const int result = dlg.Edit(config);
        EXPECT_TRUE(prompts.Done());
        return result;
    }

    // OK refused with a message containing text, the dialog left open.
    void ExpectRefused(platform::Dialog& d, const std::string& text)
    {
        // Queued before the click, because the message appears while the click is being handled.
        prompts.Answer(platform::IDOK, text);
        d.Click(platform::IDOK);
        EXPECT_TRUE(d.IsOpen()) << text;
    }
    // Reset answered Yes.
    void ResetYes(platform::Dialog& d, int resetId)
    {
        prompts.Answer(platform::IDYES, "Reset all settings to default values?");
        d.Click(resetId);
    }
    static void Set(platform::Dialog& d, int id, const std::string& text) { d.SetItemText(id, text); }
    static bool Checked(platform::Dialog& d, int id) { return d.Control<QAbstractButton>(id)->isChecked(); }
    static bool Enabled(platform::Dialog& d, int id) { return d.Item(id)->isEnabled(); }
    static void PressF1(platform::Dialog& d)
    {
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&d, &f1);
    }
    // Matches the number as text, so the caller passes the full page number: 131339 for dialog
    // 267, not 267.
    bool OpenedTopic(int context) const
    {
        for (const std::string& url : prompts.OpenedUrls())
            if (url.find(std::to_string(context) + ".html") != std::string::npos)
                return true;
        return false;
    }

    ScriptedPrompts prompts;
    CCalPluginInfoList plugins;
    LogCapture log;

private:
    std::filesystem::path m_savedHelp;
    CCalOptionsDlg::ChoosePluginFn m_savedChoose;
    CCalOptionsDlg::ConfigurePluginFn m_savedConfigure;
};

} // namespace korvel::test
