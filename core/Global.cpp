#include "core/Global.h"

#include "core/LogFile.h"
#include "core/LogMirror.h"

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
