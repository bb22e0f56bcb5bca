/*
 * Searches the settings' window-position table from the front, skips unnamed entries and returns a
 * pointer into it.
 */
#include "mainwnd/ToolWindowPosition.h"

#include "core/Config.h"

#include <cstring>

CWindowPos* WindowPosNamed(const char* name)
{
    for (CWindowPos& pos : CConfig::Instance().WindowPositions)
        if (pos.name && std::strcmp(pos.name, name) == 0)
            return &pos;
    return nullptr;
}
