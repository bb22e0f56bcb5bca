#pragma once

#include "core/ConfigList.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace korvel::test {

// Settings files are written and read in a temporary user data folder, with the option tables
// built, no master board and an empty recent-files list; the log is captured.
class SettingsFileFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal& global = CGlobal::Instance();
        global.BuildValueTables();
        global.m_masterBoard.reset();
        global.m_plotRect = {};
        global.SetUserDataRoot(home.Documents() / "KorvelTech");
        std::filesystem::create_directories(global.m_userDataRoot);
        global.m_productVersionText = "2.1.5";
        CConfigList::Instance() = CConfigList();
    }
    void TearDown() override
    {
        CGlobal::Instance().SetUserDataRoot({});
        CConfigList::Instance() = CConfigList();
    }

    TempHome home;
    LogCapture log;
};

} // namespace korvel::test
