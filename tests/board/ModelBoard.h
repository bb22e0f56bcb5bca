/*
 * Provides a board for tests that depend on the model: the type passed in decides the per-model
 * properties, while options, revision, FPGA version and EEPROM content are public fields that a
 * test sets directly. The overrides answer from those fields, and the small accessors expose
 * protected calibration and limit state for checking.
 */
#pragma once

#include "tests/board/FakeBoard.h"
#include "tests/support/FakeDriver.h"

namespace korvel::test {

// A board whose per-model properties come from its type, with options, revision, FPGA version
// and an EEPROM image of the test's choosing. Its driver handle is the fake driver's board.
class ModelBoard : public FakeBoard
{
public:
    // InitBoardProperties runs in the body because the overrides reach this class, with its fields
    // constructed, only once the base constructor is done. Options or an FPGA version set later
    // come too late for that call.
    explicit ModelBoard(std::uint32_t boardType, kvu::version_pair_t boardRevision = {1, 0})
        : FakeBoard(boardType), revision(boardRevision)
    {
        InitBoardProperties();
    }

    kvx::board_option_set_t GetBoardOptions() override { return options; }
    kvu::version_pair_t GetBoardRevision() override { return revision; }
    // Uses the CBoard answer until a test sets fpga.
    kvu::version_pair_t GetFpgaVersion() override { return fpga ? *fpga : CBoard::GetFpgaVersion(); }
    void* GetHandle() override { return FakeDriver::BoardHandle(); }
    bool ReadEeprom(EepromImage& image) override
    {
        // A refused read leaves the caller's image untouched.
        if (!eepromReadable)
            return false;
        image = eepromImage;
        return true;
    }
    bool WriteEeprom(const EepromImage& image) override
    {
        // The next read returns what was written. Writing succeeds even when eepromReadable is
        // false.
        eepromImage = image;
        ++eepromWrites;
        return true;
    }

    void SetBoardOption64(bool on) { m_boardOption64 = on ? 1 : 0; }
    std::uint32_t PendingMask() const { return m_pendingCalMask; }
    std::uint32_t PendingChannel() const { return m_pendingCalChannel; }
    const std::int32_t* PendingValues() const { return m_pendingCalValues; }
    std::int32_t PendingValue() const { return m_pendingCalValue; }
    std::int32_t GainDacBits() const { return m_gainDacBits; }
    std::uint32_t SampleLimit() const { return m_sampleLimit; }

    kvx::board_option_set_t options;
    kvu::version_pair_t revision;
    std::optional<kvu::version_pair_t> fpga;
    EepromImage eepromImage{};
    bool eepromReadable = true;
    int eepromWrites = 0;
};

} // namespace korvel::test
