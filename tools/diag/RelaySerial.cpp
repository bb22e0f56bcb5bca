/*
 * Decides how a board kind takes its relay mask and, for the serial way, clocks the 16 bits out
 * through single bits of one board register. SerialSteps plans the register changes and touches no
 * hardware. SendSerialMask carries them out in order, and WaitSerdesReady holds it up after the
 * steps that ask for it. Failed driver calls and time-outs are logged where they occur and end the
 * transfer with false.
 */
#include "tools/diag/RelaySerial.h"

#include "board/DriverApi.h"
#include "core/LogFile.h"
#include "platform/Tick.h"

namespace relay {

namespace {

constexpr std::uint32_t kStart = 1u << 29; // selects the relay interface
constexpr std::uint32_t kReset = 1u << 30;
constexpr std::uint32_t kData = 1u << 23;
constexpr std::uint32_t kClock = 1u << 22;
constexpr std::uint32_t kLoad = 1u << 21;

bool Read(void* board, std::uint32_t& value)
{
    const std::uint32_t rc = theDriverApi.ReadRegister(board, kRegister, &value);
    if (rc == CDriverApi::kApiSuccess)
        return true;
    LogPrintf("[641] KorvelReadRegister (0x%p, %u, 0x%08X) failed -- %s", board, kRegister, value,
              theDriverApi.ErrorToText(rc));
    return false;
}

} // namespace

bool UsesMaskParameter(std::uint32_t boardKind)
{
    if (boardKind < 25 || boardKind > 57)
        return false;
    for (std::uint32_t serial : {26u, 28u, 39u, 43u, 51u, 53u, 55u, 56u})
        if (boardKind == serial)
            return false;
    return true;
}

std::vector<SerialStep> SerialSteps(std::uint16_t mask)
{
    std::vector<SerialStep> steps;
    // Two opening steps, three for each bit and two closing ones make 52.
    steps.reserve(2 + 16 * 3 + 2);
    steps.push_back({kReset, kStart, true});
    steps.push_back({kLoad, 0, false});
    for (int i = 0; i < 16; ++i) {
        // Bit 15 goes first. The data line is settled before the clock rises and is held until it
        // has fallen again; 0x8001 sends a 1, fourteen 0s and a 1.
        const bool bit = (mask >> (15 - i) & 1u) != 0;
        steps.push_back(bit ? SerialStep{0, kData, false} : SerialStep{kData, 0, false});
        steps.push_back({0, kClock, false});
        steps.push_back({kClock, 0, false});
    }
    // The load line, cleared before the first bit, rises only after the last one.
    steps.push_back({0, kLoad, false});
    steps.push_back({kStart | kReset, 0, true});
    return steps;
}

bool WaitSerdesReady(void* board, std::uint32_t timeout_ms)
{
    // Elapsed ticks, so that a wait across the 32-bit wrap of the tick count still waits.
    const std::uint32_t start = platform::GetTickCount();
    std::uint32_t value = 0;
    if (!Read(board, value))
        return false;
    while (value & kBusy) {
        if (platform::GetTickCount() - start > timeout_ms) {
            LogPrintf("[643] SERDES timeout after %lu ms", static_cast<unsigned long>(timeout_ms));
            return false;
        }
        platform::Sleep(1);
        if (!Read(board, value))
            return false;
    }
    return true;
}

bool SendSerialMask(void* board, std::uint16_t mask)
{
    for (const SerialStep& step : SerialSteps(mask)) {
        std::uint32_t value = 0;
        if (!Read(board, value))
            return false;
        // Starting from a fresh read keeps the register's other bits as they are.
        value = (value & ~step.clear) | step.set;
        const std::uint32_t rc = theDriverApi.WriteRegister(board, kRegister, value);
        if (rc != CDriverApi::kApiSuccess) {
            LogPrintf("[642] KorvelWriteRegister (0x%p, %u, 0x%08X) failed -- %s", board, kRegister, value,
                      theDriverApi.ErrorToText(rc));
            return false;
        }
        if (step.waitReady && !WaitSerdesReady(board, kReadyTimeout_ms))
            return false;
    }
    return true;
}

} // namespace relay
