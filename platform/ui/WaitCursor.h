#pragma once

#include "platform/Export.h"

namespace platform {

// The wait cursor over the whole application while the object lives, when there is a screen to
// show it on (a console or test process without a GUI application shows none).
class KORVEL_API WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_shown;
};

} // namespace platform
