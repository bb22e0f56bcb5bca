#pragma once

#include <cstdint>
#include <string>

// Single register accesses of a board through the driver binding, which adds the register-access
// code itself. Every failure throws std::runtime_error "Error: <call> failed with error <code>".

// The register's value.
std::uint32_t ReadDirectRegister(void* board, std::uint32_t reg);
void WriteDirectRegister(void* board, std::uint32_t reg, std::uint32_t value);
// A register of a block reached through an address register and a data register: the offset
// (bit 31 cleared) goes to the address register, then the data register is read.
std::uint32_t ReadIndirectRegister(void* board, std::uint32_t addressReg, std::uint32_t dataReg,
                                   std::uint32_t offset);
// Five writes: address 0x7FFFFFFF, the data, the offset, the offset with bit 31 set (the strobe
// that stores the data), address 0x7FFFFFFF again.
void WriteIndirectRegister(void* board, std::uint32_t addressReg, std::uint32_t dataReg, std::uint32_t offset,
                           std::uint32_t value);

// The 32 bits most significant first in groups of four separated by blanks (39 characters).
std::string BinaryWordText(std::uint32_t value);
