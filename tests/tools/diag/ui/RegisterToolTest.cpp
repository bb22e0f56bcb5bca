/*
 * Exercises the register dialog, which reads, writes and dumps the address spaces of a board and
 * controls its DMA, against a scripted driver. A test opens the dialog, picks a space, fills in
 * offset and value, and clicks a button; it then compares the fields, the log lines and the
 * recorded driver calls. Scripted registers are keyed by board and absolute register number, so
 * they also show which base the dialog added to an offset. Simulated boards must get by without
 * touching the hardware calls.
 */
#include "tools/diag/ui/FpgaDlg.h"

#include "core/ResString.h"
#include "platform/Format.h"
#include "platform/ui/Ids.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

using namespace korvel::test;

namespace {

using X = CFpgaDlg;
using W = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class RegisterTool : public DiagToolFixture
{
protected:
    // Type 13 is the PCI Express case with seven address spaces; the PCI fixture below switches
    // the scripted type before the dialog exists.
    explicit RegisterTool(bool simulated = false, std::uint32_t boardType = 13)
        : DiagToolFixture(simulated, boardType)
    {
    }
    void Open()
    {
        tool = std::make_unique<X>();
        tool->InitDialog();
    }
    void Set(int id, const std::string& text)
    {
        tool->Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    void Device(int index) { tool->Control<QComboBox>(X::IDC_DEVICE)->setCurrentIndex(index); }
    std::string Text(int id) const { return tool->ItemText(id); }
    // Reads device d at the offset on board 1; the value shown.
    std::string Read(int device, std::uint32_t offset)
    {
        Device(device);
        // The offset field takes decimal text, whereas the value field is hexadecimal. If the read
        // fails, the returned text is whatever the value field held before.
        Set(X::IDC_OFFSET, std::to_string(offset));
        tool->Click(X::IDC_READ);
        return Text(X::IDC_VALUE);
    }
    int LinesContaining(const std::string& part) const
    {
        const auto lines = log.Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }

    std::unique_ptr<X> tool;
};

class RegisterToolPci : public RegisterTool
{
protected:
    // The type is replaced after the base fixture is built but before Open creates the dialog, so
    // the dialog already sees a PCI board.
    RegisterToolPci() : RegisterTool(false, 13) { script().boardType = 1; }
};

class RegisterToolSimulated : public RegisterTool
{
protected:
    RegisterToolSimulated() : RegisterTool(true) {}
};

} // namespace

// Offset 7 is read in five spaces, and each must land on its base plus 7: 0 for the FPGA,
// 0x80000000 for the CPLD, and the decimal bases 400000, 100000 and 200000 for BAR0, BAR1 and
// BAR2.
TEST_F(RegisterTool, PciExpressSpacesReadAtTheirBases)
{
    Open();
    QComboBox* devices = tool->Control<QComboBox>(X::IDC_DEVICE);
    ASSERT_EQ(devices->count(), 7);
    EXPECT_EQ(devices->itemText(5).toStdString(), "BAR1");
    EXPECT_EQ(devices->itemText(6).toStdString(), "BAR2");
    const struct
    {
        int device;
        std::uint32_t reg;
    } cases[] = {
        {X::Fpga, 7}, {X::Cpld, 0x80000007}, {X::Bar0, 400007}, {X::Bar1, 100007}, {X::Bar2, 200007}};
    for (const auto& c : cases) {
        // For the CPLD, 0x80000007 is 2147483655, which leaves 655 or 0x28F, so the dialog has to
        // show A000028F.
        script().registers[{1, c.reg}] = 0xA0000000u + c.reg % 1000;
        EXPECT_EQ(Read(c.device, 7), platform::Format("%08X", 0xA0000000u + c.reg % 1000)) << c.reg;
    }
    // These spaces are read directly, without first writing an address register.
    EXPECT_TRUE(Writes().empty());
}

// PCI boards lack the BAR1 and BAR2 entries, and their CPLD starts at 0x40000 instead of
// 0x80000000. BAR0 keeps its base of 400000.
TEST_F(RegisterToolPci, PciBoardsHaveFiveSpaces)
{
    Open();
    ASSERT_EQ(tool->Control<QComboBox>(X::IDC_DEVICE)->count(), 5);
    script().registers[{1, 400000 + 3}] = 0x1234;
    script().registers[{1, 0x40000 + 3}] = 0x5678;
    EXPECT_EQ(Read(X::Bar0, 3), "00001234");
    EXPECT_EQ(Read(X::Cpld, 3), "00005678");
}

TEST_F(RegisterTool, IndirectSpacesGoThroughTheirAddressRegister)
{
    Open();
    // Multiport offset 5, value 0x12: exactly five writes, with the access code of the binding.
    Device(X::Multiport);
    Set(X::IDC_OFFSET, "5");
    Set(X::IDC_VALUE, "12");
    tool->Click(X::IDC_WRITE);
    // Register 18 holds the address and 17 the data. The data is written while bit 31 of the
    // address is low; the address then appears without the bit, with it as the strobe, and finally
    // gives way to the idle value 0x7FFFFFFF. Reordering these steps would break the expected
    // sequence.
    EXPECT_EQ(Writes(), (W{{18, 0x7FFFFFFF}, {17, 0x12}, {18, 5}, {18, 0x80000005}, {18, 0x7FFFFFFF}}));
    // An offset with bit 31: cleared on reads, strobed on writes (DSP: 54 and 55).
    script().writes.clear();
    script().registers[{1, 55}] = 0xBEEF;
    EXPECT_EQ(Read(X::Dsp, 0x80000009u), "0000BEEF");
    // A read only places the address, with bit 31 removed, in register 54 and then takes the data
    // from 55.
    EXPECT_EQ(Writes(), (W{{54, 9}}));
    script().writes.clear();
    // Offset and value are still in their fields from the read, so the write sends 0xBEEF to the
    // same address.
    tool->Click(X::IDC_WRITE);
    EXPECT_EQ(Writes(), (W{{54, 0x7FFFFFFF}, {55, 0xBEEF}, {54, 9}, {54, 0x80000009}, {54, 0x7FFFFFFF}}));
    // The code travels in the calls only: no log line shows it.
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("5EC2E7A1"), std::string::npos) << line;
        EXPECT_EQ(line.find(std::to_string(kAccessCode)), std::string::npos) << line;
    }
}

TEST_F(RegisterTool, BoardOutOfRangeAsksAndFocusesTheBoard)
{
    Open();
    tool->show();
    Set(X::IDC_BOARD, "3");
    // The total is compared afterwards, so a rejected board number must not cause a driver call of
    // any kind.
    const std::size_t before = script().callLog.size();
    for (int button : {X::IDC_READ, X::IDC_WRITE, X::IDC_DMA_STATUS}) {
        // A fresh set of prompts for each button makes sure that every one of the three asks on
        // its own.
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Please enter an integer between 1 and 2");
        tool->Click(button);
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(tool->focusWidget(), tool->Item(X::IDC_BOARD));
    }
    EXPECT_EQ(script().callLog.size(), before);
}

TEST_F(RegisterTool, NullHandleLogsTheCommandsNumber)
{
    Open();
    driver->Fail("KorvelGetBoardBySystemID", 513);
    // Each command logs a missing handle under its own number, which tells the commands apart in
    // the log.
    const struct
    {
        int button;
        int number;
    } cases[] = {{X::IDC_READ, 631},      {X::IDC_WRITE, 633},      {X::IDC_DMA_STATUS, 635},
                 {X::IDC_DMA_PAUSE, 636}, {X::IDC_DMA_RESUME, 637}, {X::IDC_DMA_ABORT, 638}};
    for (const auto& c : cases) {
        log.Clear();
        tool->Click(c.button);
        // Comparing the whole log also proves that the command stops there: no second line about a
        // failed read or transfer follows.
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{platform::Format(
                      "[%03d] KorvelGetBoardBySystemID (1, 1) returned invalid handle", c.number)});
    }
    EXPECT_TRUE(Calls("PlxDmaStatus").empty());
    EXPECT_TRUE(Calls("KorvelReadRegister").empty());
}

TEST_F(RegisterTool, AFailedReadIsLoggedAndKeepsTheValue)
{
    Open();
    Set(X::IDC_VALUE, "CAFE");
    driver->Fail("KorvelReadRegister", 513);
    // The read fails, so the text returned is the one typed in before. The log number is 632 here,
    // not the 631 of a missing handle.
    EXPECT_EQ(Read(X::Fpga, 1), "CAFE");
    EXPECT_EQ(
        log.Lines(),
        std::vector<std::string>{
            "[632] Error: g_KVXApi.ReadRegister(hBoard, uOffset, &uValue, uPassword) failed with error 513"});
}

TEST_F(RegisterTool, LogDumpsEveryBoardThenOpensTheLog)
{
    Open();
    // Only board 2 gets values. Rows have one column per board, so the first column stays zero and
    // the second counts up to 0xFFF in row 4095.
    for (std::uint32_t r = 0; r < 4096; ++r)
        script().registers[{2, 100000 + r}] = r;
    Device(X::Bar1);
    tool->Click(X::IDC_LOG);
    const std::vector<std::string> lines = log.Lines();
    // 4096 rows plus the begin and end lines.
    ASSERT_EQ(lines.size(), 4098u);
    EXPECT_EQ(lines.front(), "--> Begin System 1 BAR1 Registers");
    EXPECT_EQ(lines[1], " [0000]  00000000 00000000");
    EXPECT_EQ(lines[4096], " [4095]  00000000 00000FFF");
    EXPECT_EQ(lines.back(), "<-- End System 1 BAR1 Registers");
    EXPECT_EQ(
        std::count_if(lines.begin() + 1, lines.end() - 1,
                      [](const std::string& l) { return l.size() == 26 && l[0] == ' ' && l[1] == '['; }),
        4096);
    // The condition is never true, so the pump runs to its limit and gives a posted command time
    // to arrive.
    platform::PumpUntil([] { return false; }, 10);
    EXPECT_TRUE(Received(platform::WM_COMMAND, cmd::ViewLogFile));

    // A failing read ends the dump with its line, after the rows done.
    received.clear();
    log.Clear();
    // With two boards a row takes two reads. Four reads complete rows 0 and 1, and the fifth, row
    // 2 on board 1, fails at register 0x80000002. That leaves four lines: the begin line, two rows
    // and the error, without an end line.
    script().entries["KorvelReadRegister"].failAt = script().entries["KorvelReadRegister"].calls + 5;
    Device(X::Cpld);
    tool->Click(X::IDC_LOG);
    const std::vector<std::string> failed = log.Lines();
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_EQ(failed[0], "--> Begin System 1 CPLD Registers");
    EXPECT_EQ(failed[2].substr(0, 9), " [0001]  ");
    EXPECT_EQ(failed[3].rfind("[632] KorvelReadRegister (", 0), 0u) << failed[3];
    EXPECT_NE(failed[3].find(std::to_string(0x80000002u)), std::string::npos) << failed[3];
    EXPECT_NE(failed[3].find("uPassword"), std::string::npos);
    platform::PumpUntil([] { return false; }, 10);
    // After a failed dump the log viewer is not opened; the earlier command was cleared from the
    // received messages, so it cannot be mistaken for a new one.
    EXPECT_FALSE(Received(platform::WM_COMMAND, cmd::ViewLogFile));
}

// Each hex digit becomes a group of four bits: 1234 fills the upper half and ABCD the lower, A
// being 1010. An empty value empties both halves instead of showing zeros.
TEST_F(RegisterTool, ValueShowsItsBinaryHalves)
{
    Open();
    tool->show();
    Set(X::IDC_VALUE, "1234ABCD");
    EXPECT_EQ(Text(X::IDC_MSW), "0001 0010 0011 0100");
    EXPECT_EQ(Text(X::IDC_LSW), "1010 1011 1100 1101");
    Set(X::IDC_VALUE, "");
    EXPECT_EQ(Text(X::IDC_MSW), "");
    EXPECT_EQ(Text(X::IDC_LSW), "");
}

TEST_F(RegisterTool, DmaCommandsAndTheirResult)
{
    Open();
    // Control calls fail while the status call succeeds, so the result field is checked with both
    // outcomes.
    script().entries["PlxDmaControl"].code = 513;
    const struct
    {
        int button;
        const char* entry;
        std::vector<std::uint64_t> args;
        std::uint32_t code;
    } cases[] = {
        {X::IDC_DMA_STATUS, "PlxDmaStatus", {0, 3}, 512},
        {X::IDC_DMA_ABORT, "PlxDmaControl", {0, 3, 3}, 513},
        {X::IDC_DMA_PAUSE, "PlxDmaControl", {0, 3, 1}, 513},
        {X::IDC_DMA_RESUME, "PlxDmaControl", {0, 3, 2}, 513},
    };
    for (const auto& c : cases) {
        script().callLog.clear();
        tool->Click(c.button);
        auto args = c.args;
        // The leading 0 in the table is overwritten with the handle of board 1, which is not a
        // constant.
        args[0] = reinterpret_cast<std::uintptr_t>(StandInDriver::BoardHandle(1));
        EXPECT_EQ(Calls(c.entry), std::vector<std::vector<std::uint64_t>>{args}) << c.entry;
        EXPECT_EQ(Text(X::IDC_RESULT), theDriverApi.ErrorToText(c.code));
    }
}

TEST_F(RegisterToolSimulated, NoDriverCall)
{
    Open();
    Set(X::IDC_VALUE, "CAFE");
    // The simulated read replaces CAFE with zeros, so it counts as a successful read and not as a
    // failed one that keeps the old text.
    EXPECT_EQ(Read(X::Fpga, 3), "00000000");
    Set(X::IDC_VALUE, "12");
    tool->Click(X::IDC_WRITE);
    tool->Click(X::IDC_DMA_STATUS);
    EXPECT_EQ(Text(X::IDC_RESULT), theDriverApi.ErrorToText(512));
    Device(X::Cpld);
    tool->Click(X::IDC_LOG);
    const std::vector<std::string> lines = log.Lines();
    // The CPLD dump has 16 rows between its begin and end lines, far fewer than the 4096 of BAR1.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[1], " [0000]  00000000 00000000");
    // Only the texts of codes were asked of the library.
    for (const auto& call : script().callLog)
        EXPECT_EQ(call.name, "KorvelErrorToText");
}
