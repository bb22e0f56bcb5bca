/*
 * Reads and writes board registers through the driver binding, either directly or through an
 * address and data register pair, and formats a word as binary digits. Each driver result goes
 * through Check, which throws on failure, so a multi-step access stops at the failing step. The
 * steps of an indirect access must not be mixed with another one on the same pair.
 */
#include "tools/diag/RegisterAccess.h"

#include "board/DriverApi.h"

#include <stdexcept>

namespace {

constexpr std::uint32_t kBit31 = 0x80000000u;
// Every address bit set but the strobe, bit 31.
constexpr std::uint32_t kIdleAddress = 0x7FFFFFFFu;

void Check(std::uint32_t rc, const char* call)
{
    if (rc != CDriverApi::kApiSuccess)
        throw std::runtime_error(std::string("Error: ") + call + " failed with error " + std::to_string(rc));
}

void WriteAddress(void* board, std::uint32_t addressReg, std::uint32_t address)
{
    Check(theDriverApi.WriteRegister(board, addressReg, address),
          "g_KVXApi.WriteRegister(hBoard, uAddrReg, addrCtrl, uPassword)");
}

} // namespace

std::uint32_t ReadDirectRegister(void* board, std::uint32_t reg)
{
    std::uint32_t value = 0;
    Check(theDriverApi.ReadRegister(board, reg, &value),
          "g_KVXApi.ReadRegister(hBoard, uOffset, &uValue, uPassword)");
    return value;
}

void WriteDirectRegister(void* board, std::uint32_t reg, std::uint32_t value)
{
    Check(theDriverApi.WriteRegister(board, reg, value),
          "g_KVXApi.WriteRegister(hBoard, uOffset, uValue, uPassword)");
}

std::uint32_t ReadIndirectRegister(void* board, std::uint32_t addressReg, std::uint32_t dataReg,
                                   std::uint32_t offset)
{
    // Clearing bit 31 keeps a read from raising the strobe that stores data.
    Check(theDriverApi.WriteRegister(board, addressReg, offset & ~kBit31),
          "g_KVXApi.WriteRegister(hBoard, uAddrReg, uAddrCtrl, uPassword)");
    std::uint32_t value = 0;
    Check(theDriverApi.ReadRegister(board, dataReg, &value),
          "g_KVXApi.ReadRegister(hBoard, uDataReg, &uValue, uPassword)");
    return value;
}

void WriteIndirectRegister(void* board, std::uint32_t addressReg, std::uint32_t dataReg, std::uint32_t offset,
                           std::uint32_t value)
{
    WriteAddress(board, addressReg, kIdleAddress);
    // The data must be in place before the strobe rises below.
    Check(theDriverApi.WriteRegister(board, dataReg, value),
          "g_KVXApi.WriteRegister(hBoard, uDataReg, uValue, uPassword)");
    // Sets the offset with the strobe still low, so that the next write changes bit 31 alone.
    WriteAddress(board, addressReg, offset & ~kBit31);
    WriteAddress(board, addressReg, offset | kBit31);
    WriteAddress(board, addressReg, kIdleAddress);
}

std::string BinaryWordText(std::uint32_t value)
{
    std::string text;
    // 32 digits and 7 separating blanks.
    text.reserve(39);
    for (int bit = 31; bit >= 0; --bit) {
        text += (value >> bit) & 1u ? '1' : '0';
        // A blank follows bits 28, 24 and so on down to 4; bit 0 is excluded so the text has no
        // trailing blank.
        if (bit % 4 == 0 && bit != 0)
            text += ' ';
    }
    return text;
}
