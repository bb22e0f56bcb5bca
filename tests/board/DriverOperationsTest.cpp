#include "board/DriverApi.h"

#include "platform/Tick.h"
#include "tests/libs/kvxapi/StandInScript.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"

#include <fstream>
#include <gtest/gtest.h>

using korvel::test::LogCapture;
using korvel::test::StandInDriver;
using korvel::test::StandInScript;

namespace {

constexpr std::uint32_t kSerial = 37;

// The full stand-in loaded into the binding, its script at hand; sleeping and the tick are the
// test's: no test waits for real time.
class DriverOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script = &m_driver.script;
        script->boardType = 13;
        // Each sleep moves the fake clock on by the time asked for, so a polling loop sees time
        // pass and ends. The list keeps every length for later checks.
        platform::SetSleepSource([this](std::uint32_t ms) {
            sleeps.push_back(ms);
            now += ms;
        });
        platform::SetTickSource([this] { return now; });
    }
    void TearDown() override
    {
        // Both functions hold a pointer to this fixture, so they must be removed before it is
        // destroyed.
        platform::SetSleepSource({});
        platform::ResetTickSource();
    }
    StandInScript::Entry Entry(const char* name) { return m_driver.Entry(name); }
    // Returns a copy made under the lock, so a test can walk the list while holding nothing.
    std::vector<StandInScript::RegisterWrite> Writes()
    {
        std::lock_guard lock(script->mutex);
        return script->writes;
    }

    StandInScript* script = nullptr;
    void* const board = StandInScript::BoardHandle(1);
    std::uint32_t now = 0;
    std::vector<std::uint32_t> sleeps;

private:
    StandInDriver m_driver;
};

// The frame a serial port sees: the data line at each rising clock edge while select is low.
std::uint32_t DecodeFrame(const std::vector<StandInScript::RegisterWrite>& writes, std::uint32_t clock,
                          std::uint32_t select, std::uint32_t data, int& bits)
{
    // The previous value starts as the first write's own, so that write cannot count as a rising
    // edge of its own.
    std::uint32_t frame = 0, previous = writes.empty() ? 0 : writes.front().value;
    bits = 0;
    for (const auto& w : writes) {
        if (w.reg != kSerial)
            continue;
        if (!(w.value & select) && !(previous & clock) && (w.value & clock)) {
            // Bits arrive highest first: each one pushes the earlier ones up a place. They are
            // also counted, because leading zeros would otherwise be invisible in the frame value.
            frame = (frame << 1) | ((w.value & data) ? 1u : 0u);
            ++bits;
        }
        previous = w.value;
    }
    return frame;
}

} // namespace

TEST_F(DriverOperations, ErrorTextPrefersTheLibraryUnlessItSaysUnknown)
{
    {
        std::lock_guard lock(script->mutex);
        script->errorText = "Not enough footers";
    }
    EXPECT_EQ(theDriverApi.ErrorToText(600), "Not enough footers");
    {
        std::lock_guard lock(script->mutex);
        script->errorText = "Unknown";
    }
    EXPECT_EQ(theDriverApi.ErrorToText(600), "ApiNotEnoughNptFooters");
    EXPECT_EQ(theDriverApi.ErrorToText(603), "Error 603");
}

TEST_F(DriverOperations, SerialFramesThroughRegister37)
{
    struct Case
    {
        std::uint32_t chip, address, data;
    };
    // The cases include the largest address, 0x1FFF, the first and last chip, and zero data. For
    // chip 2 the frame is 0x1FFF81.
    for (const Case c : {Case{0, 0x0FF, 0x5A}, Case{2, 0x1FFF, 0x81}, Case{3, 0x015, 0x00}}) {
        SCOPED_TRACE(c.chip);
        {
            std::lock_guard lock(script->mutex);
            script->writes.clear();
            // Starting with all bits set shows whether the lines of the other chips are carried
            // over from the value read, or overwritten.
            script->registers[{1, kSerial}] = 0xFFFFFFFF;
        }
        EXPECT_EQ(theDriverApi.SpiWriteAD9467(board, c.chip, c.address, c.data, 1000), 512u);
        int bits = 0;
        // Each chip has its own group of eight bits in the register: for chip 2 the clock is bit
        // 16, select bit 17 and data bit 19.
        const std::uint32_t shift = 8 * c.chip;
        const auto writes = Writes();
        EXPECT_EQ(DecodeFrame(writes, 1u << shift, 2u << shift, 8u << shift, bits),
                  (c.address << 8) | c.data);
        EXPECT_EQ(bits, 24);
        // Select ends high; the third line stays cleared; other chips' lines are untouched.
        EXPECT_EQ(writes.back().value & (2u << shift), 2u << shift);
        EXPECT_EQ(writes.back().value & (4u << shift), 0u);
        EXPECT_EQ(writes.back().value | (0xFFu << shift), 0xFFFFFFFFu);
        for (const auto& w : writes)
            EXPECT_EQ(w.accessCode, CDriverApi::kRegisterAccessCode);
    }

    {
        std::lock_guard lock(script->mutex);
        script->writes.clear();
        script->registers[{1, kSerial}] = 0;
    }
    EXPECT_EQ(theDriverApi.SpiWriteADC12D1800(board, 0xA, 0x1234), 512u);
    int bits = 0;
    // This converter uses other lines: clock on bit 0, data on bit 1 and select on bit 2. Address
    // 0xA becomes 0x2A, and shifted by 17 and joined with the data it makes 0x541234.
    EXPECT_EQ(DecodeFrame(Writes(), 1, 4, 2, bits), ((0xAu | 0x20u) << 17) | 0x1234u);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(Writes().back().value & 4u, 4u);

    // Out of range: 537 before any register access.
    const std::uint32_t reads = Entry("KorvelReadRegister").calls;
    const std::uint32_t writesBefore = Entry("KorvelWriteRegister").calls;
    // Each argument is the first value past its range: addresses end at 0x1FFF, chips at 3 and the
    // other converter's addresses at 15.
    EXPECT_EQ(theDriverApi.SpiWriteAD9467(board, 0, 0x2000, 1, 1000), 537u);
    EXPECT_EQ(theDriverApi.SpiWriteAD9467(board, 4, 0x10, 1, 1000), 537u);
    EXPECT_EQ(theDriverApi.SpiWriteADC12D1800(board, 16, 1), 537u);
    EXPECT_EQ(Entry("KorvelReadRegister").calls, reads);
    EXPECT_EQ(Entry("KorvelWriteRegister").calls, writesBefore);

    // A failing access ends the frame with its code.
    {
        std::lock_guard lock(script->mutex);
        // The counter runs on from earlier frames, so the failure is placed relative to it: the
        // third write from now, in the middle of a frame.
        script->entries["KorvelWriteRegister"].failAt = script->entries["KorvelWriteRegister"].calls + 3;
        script->entries["KorvelWriteRegister"].failCode = 513;
    }
    EXPECT_EQ(theDriverApi.SpiWriteAD9467(board, 1, 0x10, 1, 1000), 513u);
}

TEST_F(DriverOperations, RegisterReadyWaitPollsByElapsedTicks)
{
    // Bit 31 never sets: 579 once more than the time-out has passed, one read per 10 ms poll,
    // also across the wrap of the tick.
    for (const std::uint32_t start : {1000u, 0xFFFFFFF0u}) {
        // From 0xFFFFFFF0 the counter passes zero on the second sleep and stands at 4. The wait
        // must therefore compare the unsigned difference from its start and not an absolute end
        // time.
        SCOPED_TRACE(start);
        now = start;
        sleeps.clear();
        const std::uint32_t before = Entry("KorvelReadRegister").calls;
        EXPECT_EQ(theDriverApi.WaitRegisterReady(board, 5, 100), 579u);
        // Reads happen at 0, 10 and so on up to 110 ms. At 100 the time-out is reached but not
        // exceeded, so one more sleep follows: 12 reads and 11 sleeps.
        EXPECT_EQ(Entry("KorvelReadRegister").calls - before, 12u);
        EXPECT_EQ(sleeps, std::vector<std::uint32_t>(11, 10));
    }
    // Already set: one read.
    {
        std::lock_guard lock(script->mutex);
        script->registers[{1, 5}] = 0x80000000;
    }
    const std::uint32_t before = Entry("KorvelReadRegister").calls;
    EXPECT_EQ(theDriverApi.WaitRegisterReady(board, 5, 100), 512u);
    EXPECT_EQ(Entry("KorvelReadRegister").calls - before, 1u);

    // SpiWrite: the word for register 36 and for the others, then the wait.
    {
        std::lock_guard lock(script->mutex);
        script->writes.clear();
    }
    script->registers[{1, 36}] = 0; // written below; the ready bit then reads clear
    EXPECT_EQ(theDriverApi.SpiWrite(board, 36, 9, 0x1AB, 30), 579u);
    EXPECT_EQ(Writes().at(0).value, (9u << 8) | 0xABu);
    EXPECT_EQ(theDriverApi.SpiWrite(board, 37, 0x8001, 0x12345, 30), 512u); // bit 31 written
    // For other registers the address goes to the upper half and the data is cut to 16 bits:
    // 0x80012345. Its top bit is the ready bit, which is why this wait succeeds at once.
    EXPECT_EQ(Writes().at(1).value, (0x8001u << 16) | 0x2345u);
}

TEST_F(DriverOperations, PowerMonitorNeedsChannelsAndABoardTypeThatHasThem)
{
    EXPECT_FALSE(theDriverApi.HasPowerMonitor(board)); // no channels
    {
        std::lock_guard lock(script->mutex);
        script->powerMonitor.resize(2);
        // The channels now exist and the board type alone stands in the way; changing it to 27
        // below turns the answer around.
        script->boardType = 28;
    }
    EXPECT_FALSE(theDriverApi.HasPowerMonitor(board));
    script->boardType = 27;
    EXPECT_TRUE(theDriverApi.HasPowerMonitor(board));
}

TEST_F(DriverOperations, TraceControlsOfTheDriver)
{
    korvel::test::TempHome home; // the temporary folder of the log
    EXPECT_TRUE(theDriverApi.ApplyApiTrace(true));
    EXPECT_EQ(Entry("KorvelSetParameter").args,
              (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(board), 0, 0x10000090, 1}));
    {
        std::lock_guard lock(script->mutex);
        script->entries["KorvelSetParameter"].code = 513;
    }
    EXPECT_FALSE(theDriverApi.ApplyApiTrace(false));
    // Success has to be restored here, since clearing the log through the driver uses the same
    // entry later.
    script->entries["KorvelSetParameter"].code = 512;

    std::filesystem::path log;
    // The path is filled in even when the answer is false, which just says that the file does not
    // exist yet.
    EXPECT_FALSE(theDriverApi.GetApiLogPath(log));
    EXPECT_EQ(log, home.Temp() / "KVXApi.log");
    // No capability to clear: the file is deleted, or 513 when there is none.
    std::ofstream(log) << "trace\n";
    EXPECT_TRUE(theDriverApi.GetApiLogPath(log));
    EXPECT_EQ(theDriverApi.ClearApiLog(), 512u);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(theDriverApi.ClearApiLog(), 513u);
    // Offered: the driver clears its own log.
    std::ofstream(log) << "trace\n";
    script->capabilities[{1, 0x10000084}] = 1;
    EXPECT_EQ(theDriverApi.ClearApiLog(), 512u);
    EXPECT_EQ(Entry("KorvelSetParameter").args,
              (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(board), 0, 0x10000102, 1}));
    EXPECT_TRUE(std::filesystem::exists(log));
    // Without a library: nothing happens.
    theDriverApi.Unload();
    EXPECT_EQ(theDriverApi.ClearApiLog(), 512u);
    EXPECT_TRUE(std::filesystem::exists(log));
    EXPECT_TRUE(theDriverApi.ApplyApiTrace(true));
}

TEST_F(DriverOperations, TheRegisterAccessCodeIsTheSettingsWhenGiven)
{
    theDriverApi.SetRegisterAccessCode(0x1234ABCD);
    EXPECT_EQ(theDriverApi.WriteRegister(board, 3, 1), 512u);
    // The code is kept in the global binding, so setting the default again also leaves it in place
    // for later tests.
    theDriverApi.SetRegisterAccessCode(CDriverApi::kRegisterAccessCode);
    EXPECT_EQ(theDriverApi.WriteRegister(board, 3, 2), 512u);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].accessCode, 0x1234ABCDu);
    EXPECT_EQ(writes[1].accessCode, CDriverApi::kRegisterAccessCode);
}

TEST_F(DriverOperations, BoardDatabasesOfTheStandIn)
{
    {
        std::lock_guard lock(script->mutex);
        script->configIds = {1, 12, 30};
        script->configValues = {7, 0, 9};
        kvx::c_calibration_info record{};
        record.id = 4;
        script->calibrationRecords = {record};
        script->storeValues[2] = {55};
    }
    std::uint32_t count = 0;
    EXPECT_EQ(theDriverApi.GetBoardConfigInfos(board, nullptr, 0, &count), 512u);
    EXPECT_EQ(count, 3u);
    // The ids are asked for in another order than they are stored, so the answers 9 and 7 prove
    // that values are matched by id and not by position.
    const std::uint32_t ids[2] = {30, 1};
    std::uint64_t values[2] = {};
    EXPECT_EQ(theDriverApi.GetBoardConfigValues(board, ids, values, 2), 512u);
    EXPECT_EQ(values[0], 9u);
    EXPECT_EQ(values[1], 7u);
    const std::uint32_t unknown = 99;
    EXPECT_EQ(theDriverApi.GetBoardConfigValues(board, &unknown, values, 1), 539u);

    kvx::c_calibration_info record{};
    record.id = 4;
    std::uint64_t value = 0;
    EXPECT_EQ(theDriverApi.GetCalibrationValues(board, 2, &record, &value, 1), 512u);
    EXPECT_EQ(value, 55u);
    value = 66;
    // The second argument selects the store. The value 55 was put in store 2, while 66 goes to
    // store 3.
    EXPECT_EQ(theDriverApi.SetCalibrationValues(board, 3, &record, &value, 1), 512u);
    // Cleared so that the 66 below must come from the store and not from the variable's earlier
    // content.
    value = 0;
    EXPECT_EQ(theDriverApi.GetCalibrationValues(board, 3, &record, &value, 1), 512u);
    EXPECT_EQ(value, 66u);
}
