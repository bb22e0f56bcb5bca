/*
 * Checks the plugin list dialog against made-up plugins whose entry points are functions in this
 * file. The dialog works directly on the CPluginInfo objects: enabling, disabling and selecting
 * change them at once, OK keeps that and Cancel has to put the earlier flags back. The entry
 * points are plain functions without access to the fixture, so they report through file-level
 * variables, which the fixture resets for each test. Help topics are checked through the addresses
 * the scripted prompts recorded.
 */
#include "acquisition/ui/PluginDlg.h"

#include "acquisition/PluginList.h"
#include "core/Global.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace korvel::test {
namespace {

using D = CPluginDlg;

// What the plugins' configuration entry saw: how often it ran and the dialog's help topic then.
CPluginDlg* g_dialog = nullptr;
int g_configured = 0;
std::uint32_t g_topicInside = 0;

std::int32_t ConfigurableEntry(std::uint32_t command, void*)
{
    if (command == PLUGIN_CONFIGURE) {
        ++g_configured;
        // Set only by the help test. In the other tests the call is counted and no key is sent.
        if (g_dialog) {
            g_topicInside = g_dialog->CurrentHelpContext();
            // F1 inside the plugin's own dialog reaches its parent, this dialog.
            QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            // sendEvent delivers the key before it returns, so the dialog handles F1 while the
            // plugin's configuration is still running and its topic still applies.
            QApplication::sendEvent(g_dialog, &f1);
        }
    }
    return PLUGIN_OK;
}

// Stands for a plugin that fails in its own dialog: the exception leaves the entry point and must
// not get past the dialog that called it.
std::int32_t ThrowingEntry(std::uint32_t command, void*)
{
    if (command == PLUGIN_CONFIGURE)
        throw std::runtime_error("plugin dialog failed");
    return PLUGIN_OK;
}

class PluginDlgTest : public ::testing::Test
{
protected:
    PluginDlgTest()
    {
        // These variables outlive a test, so a count or topic left by the test before would
        // otherwise be read as this one's.
        g_configured = 0;
        g_topicInside = 0;
        saved = CGlobal::Instance().m_helpFile;
        CGlobal::Instance().m_helpFile = home.Root() / "help/";
        std::filesystem::create_directories(home.Root() / "help");
        for (const char* page : {"131229.html", "135170.html"})
            std::ofstream(home.Root() / "help" / page) << "<html></html>";
    }
    ~PluginDlgTest() override
    {
        // The dialog it points to is a local of the test body and is already destroyed here. The
        // help path is global too and goes back to what it was.
        g_dialog = nullptr;
        CGlobal::Instance().m_helpFile = saved;
    }

    // Tests keep the returned reference while they add another plugin, so the list behind
    // GetPlugins must not move its elements when it grows. Bit 0 of flags says that the plugin has
    // a configuration dialog.
    CPluginInfo& AddPlugin(const std::string& fileName, bool enabled, std::uint32_t flags)
    {
        CPluginInfo& plugin = plugins.GetPlugins().emplace_back();
        plugin.m_fileName = fileName;
        plugin.m_name = fileName;
        plugin.m_enabled = enabled ? 1 : 0;
        plugin.m_flags = flags;
        plugin.m_version = "1.2.3.4";
        plugin.m_date = "2026-12-01 10:00";
        plugin.m_description = "Description of " + fileName;
        plugin.m_entry = &ConfigurableEntry;
        return plugin;
    }

    static bool Enabled(platform::Dialog& d, int id) { return d.Item(id)->isEnabled(); }
    static std::string Text(platform::Dialog& d, int id)
    {
        return d.Control<QLineEdit>(id)->text().toStdString();
    }

    TempHome home;
    std::filesystem::path saved;
    ScriptedPrompts prompts;
    CPluginList plugins;
};

TEST_F(PluginDlgTest, WithoutPluginsTheMasterSwitchIsOffAndOkSwitchesPluginsOff)
{
    D dlg(plugins);
    // Asked for on, but with an empty list the box comes up unchecked and locked, and OK stores 0
    // over the 1.
    dlg.PluginsOn = 1;
    prompts.Dialog(D::IDD, [](platform::Dialog& d) {
        EXPECT_FALSE(d.Control<QCheckBox>(D::IDC_PLUGINS_ON)->isChecked());
        EXPECT_FALSE(Enabled(d, D::IDC_PLUGINS_ON));
        for (const int id : {D::IDC_LIST, D::IDC_ENABLE, D::IDC_DISABLE, D::IDC_CONFIGURE, D::IDC_FILE_NAME})
            EXPECT_FALSE(Enabled(d, id)) << id;
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.PluginsOn, 0);
}

TEST_F(PluginDlgTest, TheFirstEnabledPluginIsShownAndTheButtonsFollowItsFlags)
{
    CPluginInfo& off = AddPlugin("Meanfold.so", false, 0);
    CPluginInfo& on = AddPlugin("Plugin.so", true, 0);
    D dlg(plugins);
    dlg.PluginsOn = 1;
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        auto* list = d.Control<QListWidget>(D::IDC_LIST);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->text().toStdString(), " Meanfold.so");
        EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
        // Row 0 is disabled, so the dialog starts on row 1, the first enabled plugin, and marks
        // that one as selected.
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(Text(d, D::IDC_FILE_NAME), "Plugin.so");
        EXPECT_EQ(Text(d, D::IDC_VERSION), "1.2.3.4");
        EXPECT_EQ(on.m_selected, 1);
        // Enabled: only Disable; no configuration dialog (bit 0 clear): Configure is off and a
        // double click does nothing.
        EXPECT_FALSE(Enabled(d, D::IDC_ENABLE));
        EXPECT_TRUE(Enabled(d, D::IDC_DISABLE));
        EXPECT_FALSE(Enabled(d, D::IDC_CONFIGURE));
        // Calling the signal runs the dialog's handler directly, as a real double click would,
        // without mouse events.
        emit list->itemDoubleClicked(list->item(1));
        EXPECT_EQ(g_configured, 0);

        // Another item: the plugin shown last loses its selected flag.
        list->setCurrentRow(0);
        EXPECT_EQ(on.m_selected, 0);
        EXPECT_EQ(off.m_selected, 1);
        EXPECT_EQ(Text(d, D::IDC_FILE_NAME), "Meanfold.so");
        d.Click(D::IDC_ENABLE);
        // The button acts on the plugin object before OK is pressed and also checks the item's
        // box, so list and object stay in step.
        EXPECT_TRUE(off.IsEnabled());
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_FALSE(Enabled(d, D::IDC_ENABLE));
        EXPECT_TRUE(Enabled(d, D::IDC_DISABLE));
        // Unchecking an item's box disables its plugin.
        list->item(1)->setCheckState(Qt::Unchecked);
        // The box works for a row that is not the current one: row 0 is selected while row 1 is
        // unchecked.
        EXPECT_FALSE(on.IsEnabled());

        // The master switch off keeps every check but disables the list and empties the edits.
        d.Control<QCheckBox>(D::IDC_PLUGINS_ON)->click();
        EXPECT_FALSE(Enabled(d, D::IDC_LIST));
        EXPECT_FALSE(Enabled(d, D::IDC_DISABLE));
        EXPECT_EQ(Text(d, D::IDC_FILE_NAME), "");
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_TRUE(off.IsEnabled());
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.PluginsOn, 0);
}

TEST_F(PluginDlgTest, AKnownPluginsConfigurationOpensItsOwnHelpTopicAndTheDialogsAfterwards)
{
    AddPlugin("Plugin.so", true, 1);
    D dlg(plugins);
    dlg.PluginsOn = 1;
    // Lets the entry point reach the dialog. It has to be set before the script runs, since the
    // double click calls the entry at once.
    g_dialog = &dlg;
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        auto* list = d.Control<QListWidget>(D::IDC_LIST);
        ASSERT_TRUE(Enabled(d, D::IDC_CONFIGURE));
        emit list->itemDoubleClicked(list->item(0));
        EXPECT_EQ(g_configured, 1);
        // 0x21002 is 135170 in decimal, the number in the page name expected below.
        EXPECT_EQ(g_topicInside, 0x21002u);
        // The plugin's topic applies only during its call. Afterwards the dialog's own topic is
        // back, which the second F1 shows.
        EXPECT_EQ(dlg.CurrentHelpContext(), D::kHelpContext);
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&d, &f1);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    // Addresses are kept in the order they were opened: first the F1 sent from inside the plugin,
    // then the one sent after it.
    const auto& urls = prompts.OpenedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_NE(urls[0].find("135170.html"), std::string::npos) << urls[0];
    EXPECT_NE(urls[1].find("131229.html"), std::string::npos) << urls[1];
}

TEST_F(PluginDlgTest, CancelPutsBackEveryFlagTheDialogChangedAndAThrowingPluginIsContained)
{
    CPluginInfo& first = AddPlugin("Meanfold.so", true, 1);
    CPluginInfo& second = AddPlugin("Plugin.so", false, 1);
    second.m_entry = &ThrowingEntry;
    first.m_selected = 1;
    D dlg(plugins);
    dlg.PluginsOn = 1;
    prompts.Dialog(D::IDD, [&](platform::Dialog& d) {
        auto* list = d.Control<QListWidget>(D::IDC_LIST);
        // The dialog opens on the first enabled plugin, so Disable hits Meanfold.so.
        d.Click(D::IDC_DISABLE);
        list->setCurrentRow(1);
        d.Click(D::IDC_ENABLE);
        EXPECT_FALSE(first.IsEnabled());
        EXPECT_TRUE(second.IsEnabled());
        EXPECT_EQ(second.m_selected, 1);
        // The plugin's own dialog throws: the dialog stays up and answers.
        d.Click(D::IDC_CONFIGURE);
        // Reaching this click shows that the exception did not leave the dialog.
        d.Click(platform::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    // Both plugins are back to the flags they had before DoModal: the first enabled and selected,
    // the second neither.
    EXPECT_TRUE(first.IsEnabled());
    EXPECT_EQ(first.m_selected, 1);
    EXPECT_FALSE(second.IsEnabled());
    EXPECT_EQ(second.m_selected, 0);
}

} // namespace
} // namespace korvel::test
