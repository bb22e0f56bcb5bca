#pragma once

#include "core/Global.h"

#include <filesystem>

namespace korvel::test {

// Start-up (`CGlobal::InitPaths`) points the program's temporary folder into the test's home,
// which goes with the test: the folder is put back when the object goes, so later tests of the
// program make their temporary files where they did before.
class ProgramFoldersScope
{
public:
    ProgramFoldersScope() : m_temp(CGlobal::Instance().m_tempFolder) {}
    ~ProgramFoldersScope() { CGlobal::Instance().m_tempFolder = m_temp; }
    ProgramFoldersScope(const ProgramFoldersScope&) = delete;
    ProgramFoldersScope& operator=(const ProgramFoldersScope&) = delete;

private:
    std::filesystem::path m_temp;
};

} // namespace korvel::test
