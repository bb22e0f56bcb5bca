#pragma once

#include "board/DriverApi.h"
#include "kvx/Calibration.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace korvel::test {

// A driver library of one board, bound into theDriverApi as its entry table for the object's
// lifetime (one at a time per process). Every entry counts its calls; a code put in `fail`
// under the entry's name is returned instead of the entry's work. A handle other than the
// board's is refused with 572, as the driver does.
class FakeDriver
{
public:
    FakeDriver();
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    static FakeDriver& Current();
    static void* BoardHandle() { return reinterpret_cast<void*>(std::uintptr_t{0xB0A2D}); }

    // Binds again after a change of `entries` (an entry set to null is one the library lacks).
    void Rebind();
    // The loader's way in: asks for every entry of `entries` by name, as Load does of a
    // library; the names in `missing` are ones the library lacks. Returns what BindByName does.
    bool BindByName();
    std::vector<std::string> missing;

    CDriverApi::EntryTable entries;

    // Boards 1 .. boardCount of system 1; board b has the handle BoardHandle(b).
    static void* BoardHandle(std::uint32_t board)
    {
        return reinterpret_cast<void*>(std::uintptr_t{0xB0A2D} + (board - 1) * 0x10);
    }
    std::uint32_t boardCount = 1;
    std::uint32_t boardKind = 1;
    // Per board: what KorvelGetBoardKind gives when set (else boardKind), the registers, the
    // capabilities KorvelQueryCapability answers, the serial text (absent: the entry fails
    // with 513), the serial EEPROM image.
    std::map<std::uint32_t, std::uint32_t> boardKinds;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> registers;    // (board, register)
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> capabilities; // (board, capability)
    std::map<std::uint32_t, std::string> serialTexts;
    std::map<std::uint32_t, std::vector<std::uint8_t>> eeproms;
    // Register bits that do not take written values, per (board, register): reads show the
    // old bits there.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> readOnlyBits;
    std::uint8_t cpldVersion[2] = {30, 3};
    std::vector<std::pair<std::uint32_t, std::int32_t>> leds; // (board, state) per SetLED call
    std::uint32_t lastAccessCode = 0;
    std::uint8_t driverVersion[3] = {7, 0, 0};
    std::uint8_t apiVersion[3] = {7, 11, 0};
    std::string apiVersionText = "7.11.0";
    const char* errorText = nullptr; // what KorvelErrorToText answers; null: the entry's default

    // Configuration database: parallel ids and raw values. SetText gives an item a text value
    // that stays valid while the object lives.
    std::vector<std::uint32_t> configIds;
    std::vector<std::uint64_t> configValues;
    void SetText(std::uint32_t id, const std::string& text);
    // Texts that KorvelSetBoardConfigValues received (item 12), in order.
    std::vector<std::string> writtenTexts;

    // Calibration database: one record per item, values per store.
    std::vector<kvx::c_calibration_info> calibrationRecords;
    std::map<std::uint32_t, std::vector<std::uint64_t>> storeValues;
    // The last KorvelSetCalibrationValues call.
    std::uint32_t lastSetStore = 0;
    std::vector<kvx::c_calibration_info> lastSetRecords;
    std::vector<std::uint64_t> lastSetValues;

    // Power-monitor channels the board reports.
    std::uint32_t powerMonitorChannels = 0;

    std::map<std::string, std::uint32_t> fail;
    std::map<std::string, int> calls;

private:
    std::deque<std::string> m_texts;
};

} // namespace korvel::test
