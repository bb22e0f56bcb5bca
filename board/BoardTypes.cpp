/*
 * Answers simple questions about a board type, mostly by asking the kvu library for its bus or
 * channel count and comparing the result. It keeps no state, so the functions can be called in any
 * order.
 */
#include "board/BoardTypes.h"

#include "kvx/BoardCapabilities.h"

#include <algorithm>

namespace {

kvx::bus_type_t BusOf(std::uint32_t boardType)
{
    return kvu::get_bus_type(static_cast<kvx::board_type_t>(boardType));
}

} // namespace

std::int32_t GetChannelCountOfKind(std::uint32_t boardType)
{
    // A smaller library count is raised to 2, so this is not the exact number for a one-channel
    // type.
    return std::max(2, kvu::channel_count(static_cast<kvx::board_type_t>(boardType)));
}

bool IsUsbBoardType(std::uint32_t boardType)
{
    return BusOf(boardType) == kvx::bus_type_t::usb;
}

bool IsOcuLinkBoardType(std::uint32_t boardType)
{
    return BusOf(boardType) == kvx::bus_type_t::oculink;
}

bool HasPcieLink(std::uint32_t boardType)
{
    const auto bus = BusOf(boardType);
    return bus == kvx::bus_type_t::pcie || bus == kvx::bus_type_t::thunderbolt ||
           bus == kvx::bus_type_t::oculink;
}

bool IsPxiExpressBoardType(std::uint32_t boardType)
{
    return boardType == 26;
}

std::optional<double> GetExternalTriggerRangeVolts(std::int32_t rangeId)
{
    switch (rangeId) {
    case 0:
    case 2:
    case 4:
        return 10.0;
    case 1:
        return 2.0;
    case 3:
        return 5.0;
    default:
        return std::nullopt;
    }
}
