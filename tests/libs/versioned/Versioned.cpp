// A library that describes itself the way the program's plugins do.
#include "platform/VersionInfo.h"

namespace {
const KorvelVersionInfo g_info = {sizeof(KorvelVersionInfo), "2.1.5.0", "Test plugin \u00e9", ""};
}

extern "C" __attribute__((visibility("default"))) const KorvelVersionInfo* KorvelGetVersionInfo()
{
    return &g_info;
}
