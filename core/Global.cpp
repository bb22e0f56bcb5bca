#include "core/Global.h"

#include "core/LogFile.h"
#include "core/LogMirror.h"
#include "platform/Format.h"

CGlobal& CGlobal::Instance()
{
    static CGlobal global;
    return global;
}

CGlobal::CGlobal()
{
    InstallLogMirror();
}

CGlobal::~CGlobal()
{
    CLogFile::SetMirrorHook(nullptr);
}

std::string CGlobal::SettingsFileName()
{
    return platform::Format("%s-%d.%d.%d%s", "KorvelDSO", 2, 1, 5, ".ini");
}

void CGlobal::SetUserDataRoot(const std::filesystem::path& root)
{
    std::string text = root.string();
    if (!text.empty() && text.back() != '/')
        text += '/';
    m_userDataRoot = text;
    m_defaultSettingsFile = text + SettingsFileName();
    m_recentFilesFile = text + "." + SettingsFileName();
    m_currentSettingsFile = m_defaultSettingsFile;
}
