#pragma once

#include <cstdint>
#include <vector>

// The relay mask of a board: newer kinds take it through one driver parameter, the others bit
// by bit through the serial relay interface of register 16.
namespace relay {

inline constexpr std::uint32_t kRegister = 16;
inline constexpr std::uint32_t kMaskParameter = 0x10000028;
inline constexpr std::uint32_t kBusy = 1u << 31;
inline constexpr std::uint32_t kReadyTimeout_ms = 1000;

// Kinds 25 to 57 but 26, 28, 39, 43, 51, 53, 55 and 56 take the mask as a parameter.
bool UsesMaskParameter(std::uint32_t boardKind);

// One read-modify-write of register 16; a wait for the interface afterwards when waitReady.
struct SerialStep
{
    std::uint32_t clear = 0;
    std::uint32_t set = 0;
    bool waitReady = false;
    bool operator==(const SerialStep&) const = default;
};
// The steps that send the mask's 16 bits, most significant first.
std::vector<SerialStep> SerialSteps(std::uint16_t mask);

// Waits, sleeping 1 ms between reads, until bit 31 of register 16 reads 0; a time-out or a
// failed read logs its numbered line and gives false.
bool WaitSerdesReady(void* board, std::uint32_t timeout_ms);
// Runs the serial steps on the board; the first failing step logs its line and gives false.
bool SendSerialMask(void* board, std::uint16_t mask);

} // namespace relay
