#pragma once

#include <cstdint>
#include <optional>

// Facts of a board type that need no board object.
std::int32_t GetChannelCountOfKind(std::uint32_t boardType); // at least 2
bool IsUsbBoardType(std::uint32_t boardType);
bool IsOcuLinkBoardType(std::uint32_t boardType);
// PCIe, Thunderbolt or OCuLink.
bool HasPcieLink(std::uint32_t boardType);
bool IsPxiExpressBoardType(std::uint32_t boardType);
// The span of an external trigger range id in volts; none for an unknown id.
std::optional<double> GetExternalTriggerRangeVolts(std::int32_t rangeId);
