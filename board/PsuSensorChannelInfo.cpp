#include "board/PsuSensorChannelInfo.h"

#include "core/LogFile.h"

bool CPsuSensorChannelInfo::CodeToValue(std::int32_t code, double* value) const
{
    if (static_cast<std::uint32_t>(code) > 1023) {
        LogPrintf("[1379] Code out of range %d", code);
        code = code < 0 ? 0 : 1023;
    }
    double x;
    if (type == TypeInternalTemperature) {
        // Two's complement in 0.25 degree steps; 512 reads as +128 degrees.
        x = (code <= 512 ? code : code - 1024) * 0.25;
    } else {
        x = code * fullScale / 1024.0;
        if (type == TypeDiodeTemperature)
            x = (x - diodeOffset) * gain;
        x += offset;
    }
    if (value)
        *value = x;
    return true;
}
