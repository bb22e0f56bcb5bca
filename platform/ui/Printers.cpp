/*
 * Asks Qt for printer names; an empty list means none.
 */
#include "platform/ui/Printers.h"

#include <QPrinterInfo>

namespace platform {

bool LocalPrinterExists()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

} // namespace platform
