#pragma once

#include "platform/Export.h"

namespace platform {

// At least one printer is set up on this machine (the print system's local queues).
KORVEL_API bool LocalPrinterExists();

} // namespace platform
