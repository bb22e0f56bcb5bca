#include "tools/diag/RegisterAccess.h"

#include "board/DriverApi.h"
#include "tests/support/ExpectRuntimeError.h"
#include "tests/support/StandInDriver.h"

#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

constexpr std::uint32_t kCode = 0x13572468;

// The access code is held by the global theDriverApi, which outlives each test, so the destructor
// puts the standard one back for tests that run later.
class RegisterAccessTest : public ::testing::Test
{
protected:
    RegisterAccessTest() { theDriverApi.SetRegisterAccessCode(kCode); }
    ~RegisterAccessTest() override { theDriverApi.SetRegisterAccessCode(CDriverApi::kRegisterAccessCode); }

    // Gives the recorded writes as register and value in call order and checks the access code of
    // each on the way. Recording goes on until a test clears script.writes.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Writes()
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        for (const auto& w : driver.script.writes) {
            EXPECT_EQ(w.accessCode, kCode);
            writes.emplace_back(w.reg, w.value);
        }
        return writes;
    }

    StandInDriver driver;
    // The handle of board 1, the same number that keys the scripted registers below.
    void* board = StandInDriver::BoardHandle(1);
};

} // namespace

TEST_F(RegisterAccessTest, DirectAccessesPassTheBindingsCode)
{
    driver.script.registers[{1, 400005}] = 0xCAFE;
    EXPECT_EQ(ReadDirectRegister(board, 400005), 0xCAFEu);
    WriteDirectRegister(board, 0x80000003, 0x55);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. A direct access leaves bit 31 of the offset as it is.
    EXPECT_EQ((Writes()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x80000003, 0x55}}));
}

TEST_F(RegisterAccessTest, IndirectAccessesClearAndStrobeBit31)
{
    driver.script.registers[{1, 17}] = 0x99;
    // Address register 18, data register 17. The address goes out with bit 31 cleared, 0x80000005
    // as 5, before the data register is read.
    EXPECT_EQ(ReadIndirectRegister(board, 18, 17, 0x80000005), 0x99u);
    EXPECT_EQ((Writes()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{18, 5}}));
    driver.script.writes.clear();
    // The data is written before the address, and the address first without bit 31 and then with
    // it, so the bit rises while both are in place. 0x7FFFFFFF is written before and after.
    WriteIndirectRegister(board, 18, 17, 5, 0x12);
    EXPECT_EQ((Writes()), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                              {18, 0x7FFFFFFF}, {17, 0x12}, {18, 5}, {18, 0x80000005}, {18, 0x7FFFFFFF}}));
    driver.script.writes.clear();
    // An address that already has bit 31 set gives the same pair: 9, then 0x80000009.
    WriteIndirectRegister(board, 54, 55, 0x80000009, 1);
    EXPECT_EQ(Writes()[2], (std::pair<std::uint32_t, std::uint32_t>{54, 9}));
    EXPECT_EQ(Writes()[3], (std::pair<std::uint32_t, std::uint32_t>{54, 0x80000009}));
}

TEST_F(RegisterAccessTest, FailuresThrowTheCallTextAndCode)
{
    // The message quotes the failing call with its argument names, so renaming one in the tested
    // code changes the text. failAt selects which call of that entry fails; 4 is the write that
    // raises bit 31.
    const struct
    {
        const char* entry;
        std::uint32_t failAt;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"KorvelReadRegister", 1, [&] { ReadDirectRegister(board, 1); },
         "Error: g_KVXApi.ReadRegister(hBoard, uOffset, &uValue, uPassword) failed with error 513"},
        {"KorvelWriteRegister", 1, [&] { WriteDirectRegister(board, 1, 2); },
         "Error: g_KVXApi.WriteRegister(hBoard, uOffset, uValue, uPassword) failed with error 513"},
        {"KorvelWriteRegister", 1, [&] { ReadIndirectRegister(board, 18, 17, 1); },
         "Error: g_KVXApi.WriteRegister(hBoard, uAddrReg, uAddrCtrl, uPassword) failed with error 513"},
        {"KorvelReadRegister", 1, [&] { ReadIndirectRegister(board, 18, 17, 1); },
         "Error: g_KVXApi.ReadRegister(hBoard, uDataReg, &uValue, uPassword) failed with error 513"},
        {"KorvelWriteRegister", 2, [&] { WriteIndirectRegister(board, 18, 17, 1, 2); },
         "Error: g_KVXApi.WriteRegister(hBoard, uDataReg, uValue, uPassword) failed with error 513"},
        {"KorvelWriteRegister", 4, [&] { WriteIndirectRegister(board, 18, 17, 1, 2); },
         "Error: g_KVXApi.WriteRegister(hBoard, uAddrReg, addrCtrl, uPassword) failed with error 513"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Drops the failure set up by the previous case, which could otherwise strike in this one.
        driver.script.entries.clear();
        driver.script.writes.clear();
        auto& entry = driver.script.entries[c.entry];
        entry.failAt = c.failAt;
        expect_runtime_error(c.call, c.text);
    }
    // A write that fails stops the sequence there.
    EXPECT_EQ(driver.script.writes.size(), 3u);
    // No board: the binding's invalid handle.
    driver.script.entries.clear();
    expect_runtime_error(
        [&] { ReadDirectRegister(nullptr, 1); },
        "Error: g_KVXApi.ReadRegister(hBoard, uOffset, &uValue, uPassword) failed with error 572");
}

TEST(BinaryWordText, GroupsOfFourMostSignificantFirst)
{
    const std::string text = BinaryWordText(0x1234ABCD);
    // 32 digits and 7 blanks. Characters 0 to 18 are the upper half, 0x1234, and the lower half
    // starts at 20, after a blank.
    ASSERT_EQ(text.size(), 39u);
    EXPECT_EQ(text.substr(0, 19), "0001 0010 0011 0100");
    EXPECT_EQ(text.substr(20), "1010 1011 1100 1101");
    EXPECT_EQ(BinaryWordText(0), "0000 0000 0000 0000 0000 0000 0000 0000");
}
