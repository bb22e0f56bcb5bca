#pragma once

#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/TempHome.h"

#include <filesystem>

namespace korvel::test {

// Puts the work files of a test in the home's temporary folder and keeps the test's settings
// changes to that test: the settings and the folder are put back when the object goes.
class WorkFolderScope
{
public:
    explicit WorkFolderScope(const TempHome& home)
        : m_saved(CConfig::Instance()), m_savedTemp(CGlobal::Instance().m_tempFolder)
    {
        CGlobal::Instance().m_tempFolder = home.Temp() / "";
    }
    ~WorkFolderScope()
    {
        CConfig::Instance() = m_saved;
        CGlobal::Instance().m_tempFolder = m_savedTemp;
    }
    WorkFolderScope(const WorkFolderScope&) = delete;
    WorkFolderScope& operator=(const WorkFolderScope&) = delete;

private:
    CConfig m_saved;
    std::filesystem::path m_savedTemp;
};

} // namespace korvel::test
