/*
 * Builds the surroundings of the plugin tests: a temporary home with program and user folders, a
 * captured log, a host that answers the list's questions, and the list itself. Tests install
 * library copies, load the list and then look up plugins and read or steer them through functions
 * the test libraries export.
 */
#pragma once

#include "acquisition/PluginList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PluginTestHost.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvel::test {

inline const std::filesystem::path kRecorder = KORVEL_TEST_RECORDER_PLUGIN;
inline const std::filesystem::path kControl = KORVEL_TEST_CONTROL_PLUGIN;
inline const std::filesystem::path kNoEntry = KORVEL_TEST_NO_ENTRY_PLUGIN;

// A program folder and a user data folder with their "Plugins" folders, and a list over them.
class PluginFixture : public ::testing::Test
{
protected:
    PluginFixture()
    {
        host.programFolder = home.Root() / "program/";
        host.userDataFolder = home.Root() / "user/";
        // The Plugins folders below these two are left for the tests and the list to make.
        std::filesystem::create_directories(host.programFolder);
        std::filesystem::create_directories(host.userDataFolder);
    }

    std::filesystem::path ProgramPlugins() const { return host.programFolder / "Plugins"; }
    std::filesystem::path UserPlugins() const { return host.userDataFolder / "Plugins"; }

    CPluginInfo* Find(const std::string& fileName)
    {
        // Goes in list order, so with one name in both folders this gives the program folder's
        // copy.
        for (CPluginInfo& plugin : list.GetPlugins()) {
            if (plugin.m_fileName == fileName)
                return &plugin;
        }
        return nullptr;
    }

    std::vector<std::string> FileNames() const
    {
        std::vector<std::string> names;
        for (const CPluginInfo& plugin : list.GetPlugins())
            names.push_back(plugin.m_fileName);
        return names;
    }

    // The recorder's commands so far, e.g. "OPEN GET_INFO DISABLE".
    static std::string Recorded(const CPluginInfo& plugin)
    {
        const auto text = plugin.m_module.Symbol<const char* (*)()>("KorvelTestRecorderText");
        return text ? text() : "<not a recorder>";
    }

    // How often a loaded or unloaded control copy got the command (its library stays mapped).
    static std::uint32_t ControlCount(const std::filesystem::path& path, std::uint32_t command)
    {
        // Opening by path works after the list has let go of the plugin. A library without the
        // export gives 0xFFFFFFFF, which cannot be taken for a count of 0.
        platform::DynamicLibrary library(path);
        const auto count = library.Symbol<std::uint32_t (*)(std::uint32_t)>("KorvelTestControlCount");
        return count ? count(command) : 0xFFFFFFFF;
    }

    static void Tell(const CPluginInfo& plugin, const std::string& spec)
    {
        const auto set = plugin.m_module.Symbol<void (*)(const char*)>("KorvelTestControlSet");
        // A failed ASSERT leaves this helper but not the calling test.
        ASSERT_NE(set, nullptr);
        set(spec.c_str());
    }

    // Members are destroyed in reverse order: the list, which holds the host's address, goes
    // first, while host, log and folders still exist.
    TempHome home;
    LogCapture log;
    PluginTestHost host;
    CPluginList list{&host};
};

} // namespace korvel::test
