/*
 * Maps a mode choice to driver bits; choice 2 and an invalid choice both return 0, and only the
 * latter is logged.
 */
#include "acquisition/AutoDmaMode.h"

#include "core/LogFile.h"

int autodma_mode_from_std_mode(int mode)
{
    switch (mode) {
    case 0:
        return 0x400;
    case 1:
        return 0x100;
    case 2:
        return 0;
    case 3:
        return 0x200;
    default:
        LogPrintf("autodma_mode_from_std_mode() passed invalid mode");
        return 0;
    }
}
