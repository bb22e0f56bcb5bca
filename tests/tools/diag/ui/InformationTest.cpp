#include "tools/diag/ui/InfoDlg.h"

#include "board/Board.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"
#include "tools/diag/InfoRows.h"

#include <QDate>
#include <QTreeWidget>

using namespace korvel::test;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Formatted with the system locale, like the dialog's dates, so the expected text follows the
// settings of the machine that runs the test.
std::string ShortDate(int year, int month, int day)
{
    return QLocale::system().toString(QDate(year, month, day), QLocale::ShortFormat).toStdString();
}

class Information : public DiagToolFixture
{
protected:
    explicit Information(bool simulated = false, std::uint32_t boardType = 13)
        : DiagToolFixture(simulated, boardType)
    {
    }

    CBoardFactory* Factory() { return CGlobal::Instance().GetBoardFactory(CConfig::Instance().UseSimulator); }
    // The index counts from 0 while the dialog and the factory count boards from 1: board 2 is
    // OpenBoard(1).
    CBoard* OpenBoard(int index) { return CGlobal::Instance().m_boardSystem->GetBoard(index); }

    // The dialog's caption and rows, read by control id while it shows.
    Rows Show(std::uint32_t system, std::uint32_t board)
    {
        Rows rows;
        CInfoDlg dlg(system, board, Factory());
        ScriptedPrompts prompts;
        // Queued here but run during DoModal, the one time when the list can be read. The rows are
        // copied out as strings, so they stay valid after the dialog is gone.
        prompts.Dialog(CInfoDlg::IDD, [&](platform::Dialog& d) {
            caption = d.windowTitle().toStdString();
            const auto* list = d.Control<QTreeWidget>(CInfoDlg::IDC_LIST);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Name");
            EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Value");
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rows.emplace_back(list->topLevelItem(i)->text(0).toStdString(),
                                  list->topLevelItem(i)->text(1).toStdString());
            d.Click(platform::IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), platform::IDOK);
        EXPECT_TRUE(prompts.Done());
        return rows;
    }
    // Returns the first match, or null when there is no such row. The pointer leads into the given
    // rows, so they have to be kept in a variable while it is used.
    static const std::string* Value(const Rows& rows, const std::string& name)
    {
        for (const auto& [n, v] : rows)
            if (n == name)
                return &v;
        return nullptr;
    }
    static std::vector<std::string> Names(const Rows& rows)
    {
        std::vector<std::string> names;
        for (const auto& row : rows)
            names.push_back(row.first);
        return names;
    }
    // The rows 8 to 10 of an open board.
    Rows OpenBoardRows(CBoard& board, std::uint32_t channels)
    {
        // Taken from the open board object, so the expected values follow the board type. A board
        // without memory of its own shows FIFO in place of a sample count.
        return {{"Bits per sample", std::to_string(board.GetBitsPerSample())},
                {"Samples per channel", board.HasOnBoardMemory()
                                            ? std::to_string(board.GetMaxSamplesPerChannel())
                                            : std::string("FIFO")},
                {"Channels per board", std::to_string(channels)}};
    }
    Rows Head()
    {
        return {{"Windows Version", GetWindowsVersionName()},
                {"System Architecture", info::ArchitectureText(info::NativeArchitecture())}};
    }

    std::string caption;
};

class InformationSimulated : public Information
{
protected:
    InformationSimulated() : Information(true)
    {
        // Type 22 boards in system 2; no driver library.
        CGlobal& global = CGlobal::Instance();
        // The base constructor has already opened the boards with the default type. The type is
        // changed between Close and Open so that the new boards are made with it.
        global.m_boardSystem->Close();
        CConfig::Instance().SimBoardType = 22;
        reopened = global.m_boardSystem->Open(nullptr);
        // After this, script() and Calls() must not be used in these tests, as both go through the
        // driver pointer.
        driver.reset();
    }
    // Checks the second Open in place of the first, which the base class would test.
    void SetUp() override { ASSERT_TRUE(reopened); }
    bool reopened = false;
};

class InformationUsb : public Information
{
protected:
    InformationUsb() : Information(false, 28) {}
};

} // namespace

TEST_F(InformationSimulated, BoardRowsInOrder)
{
    CBoardFactory* factory = Factory();
    std::string name;
    ASSERT_TRUE(factory->GetBoardName(2, 2, name));
    bool hasCoprocessor = false;
    int coprocessor = 0;
    ASSERT_TRUE(factory->GetCoprocessorType(2, 2, hasCoprocessor, coprocessor));
    ASSERT_TRUE(hasCoprocessor);
    Rows expected = Head();
    // Eight lanes at 2.5 GT/s carry 20 Gbit/s. The 8b/10b coding of that link speed leaves 16
    // Gbit/s of data, which is 2 GB/s.
    const Rows middle = {{"Board Type", name},
                         {"CPF Device", coprocessor == 1 ? "EP3RT40" : "EP3PW310"},
                         {"Interface Type", "PCI Express"},
                         {"Link Width", "8"},
                         {"Link Speed (GT/s)", "2.5"},
                         {"Peak Transfer Rate (B/s)", "2 G"}};
    expected.insert(expected.end(), middle.begin(), middle.end());
    const Rows open = OpenBoardRows(*OpenBoard(1), factory->GetChannelCount(2, 2));
    expected.insert(expected.end(), open.begin(), open.end());
    // The two calibration dates are 365 days apart. As 2000 is a leap year, that ends on 31
    // December and not on 1 January.
    const Rows tail = {{"Driver Version", "0.0.0"},
                       {"CPLD Version", "0.00"},
                       {"ASoPC Signature", "00000000"},
                       {"FPGA Version", "0.00"},
                       {"PCB Revision", "1.0"},
                       {"Serial Number", "?000000"},
                       {"Board Options", "000000000000"},
                       {"Latest Calibration", ShortDate(2000, 1, 1)},
                       {"Next Calibration", ShortDate(2000, 12, 31)}};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Show(2, 2), expected);
    EXPECT_EQ(caption, "Board Properties - 2 : 2");

    // The alternate input range option of the simulated boards.
    CConfig::Instance().DebugFlags |= 0x10000;
    // The flag is set after the first Show, so the options word changes from 0 to 0x40, which is
    // bit 6. The fixture's destructor resets the configuration, and the flag does not reach other
    // tests.
    const Rows rows = Show(2, 1);
    const auto options = std::find(rows.begin(), rows.end(),
                                   std::pair<std::string, std::string>{"Board Options", "000000000040"});
    ASSERT_NE(options, rows.end());
    // The option's name has to be in the row right after the word, so that row must exist before
    // options[1] is read.
    ASSERT_NE(options + 1, rows.end());
    EXPECT_EQ(options[1], (std::pair<std::string, std::string>{"Board Option", "Alternate input range"}));
}

TEST_F(InformationSimulated, SystemViewAndAnotherSystemsBoard)
{
    // No driver library: no DLL Version.
    std::string name;
    Factory()->GetBoardName(2, 1, name);
    EXPECT_EQ(Show(2, 0), (Rows{{"System ID", "2"}, {"Board Type", name}, {"Board Count", "2"}}));
    EXPECT_EQ(caption, "System Properties - 2");

    // System 1 is not the open one: its board 1 has no rows of an open board, though system 2
    // has a board 1.
    const Rows other = Show(1, 1);
    for (const char* row : {"Bits per sample", "Samples per channel", "Channels per board"})
        EXPECT_EQ(Value(other, row), nullptr) << row;
    // Shows that the dialog did list the board, so the missing rows above are not the result of an
    // empty list.
    ASSERT_NE(Value(other, "Serial Number"), nullptr);
    const Rows own = Show(2, 1);
    EXPECT_NE(Value(own, "Bits per sample"), nullptr);
}

TEST_F(Information, StandInSystemView)
{
    std::string name;
    Factory()->GetBoardName(1, 1, name);
    // With the driver library loaded, the system view gets one more row at its end, the DLL
    // version.
    EXPECT_EQ(
        Show(1, 0),
        (Rows{{"System ID", "1"}, {"Board Type", name}, {"Board Count", "2"}, {"DLL Version", "7.11.0"}}));
    EXPECT_EQ(caption, "System Properties - 1");
}

TEST_F(Information, StandInBoardRowsFromTheDriverAndTheEeprom)
{
    StandInScript& s = script();
    {
        std::lock_guard lock(s.mutex);
        s.capabilities[{2, 0x10000031}] = 8;
        s.capabilities[{2, 0x10000030}] = 2;           // 5 GT/s
        // Shown twice: in full as the signature 0B1A2B3C, and as version 26.11 from its upper
        // bytes, 0x1A = 26 and 0x0B = 11.
        s.capabilities[{2, 0x1000002C}] = 0x0B1A2B3Cu; // the FPGA word
        s.registers[{2, 0}] = 0x20280000;              // revision bits that do not take writes
        // Protects bits 28 and 29. In 0x20280000 they hold 2, the second digit of the expected PCB
        // Revision 1.2.
        s.readOnlyBits[{2, 0}] = 0x30000000;
        s.serialTexts[2] = "S012345";
        // Expected as 30.03: the second part is padded to two digits.
        s.cpldVersion[0] = 30;
        s.cpldVersion[1] = 3;
        std::vector<std::uint8_t>& eeprom = s.EepromOf(2);
        // Bytes 258 and 259 form the options word, low byte first: 0xDE and 0x0F give 0x0FDE. Its
        // ten set bits lead to the ten option rows below, in rising bit order.
        eeprom.assign(512, 0);
        eeprom[258] = 0xDE; // bits 1 2 3 4 6 7
        eeprom[259] = 0x0F; // bits 0 to 3
        // One decimal digit per byte, as day, month and year: 07, 03, 24 is 7 March 2024. The next
        // calibration is expected 365 days later, on 7 March 2025.
        const std::uint8_t digits[] = {0, 7, 0, 3, 2, 4};
        std::copy(std::begin(digits), std::end(digits), eeprom.begin() + 284);
    }
    std::string name;
    ASSERT_TRUE(Factory()->GetBoardName(1, 2, name));
    Rows expected = Head();
    // The same eight lanes at twice the speed, 5 GT/s, double the peak rate to 4 GB/s.
    const Rows middle = {{"Board Type", name},
                         {"Interface Type", "PCI Express"},
                         {"Link Width", "8"},
                         {"Link Speed (GT/s)", "5"},
                         {"Peak Transfer Rate (B/s)", "4 G"}};
    expected.insert(expected.end(), middle.begin(), middle.end());
    const Rows open = OpenBoardRows(*OpenBoard(1), Factory()->GetChannelCount(1, 2));
    expected.insert(expected.end(), open.begin(), open.end());
    Rows tail = {{"DLL Version", "7.11.0"},       {"Driver Version", "7.0.0"},      {"CPLD Version", "30.03"},
                 {"ASoPC Signature", "0B1A2B3C"}, {"FPGA Version", "26.11"},        {"PCB Revision", "1.2"},
                 {"Serial Number", "S012345"},    {"Board Options", "000000000FDE"}};
    for (const char* option : {"External clock", "Dual-port memory", "180 MHz Osclillator",
                               "LVTTL External clock", "Alternate input range", "Advanced 10 MHz PLL",
                               "2 GHz ADC", "Dual edge sampling", "Alternate clock phase", "Wideband"})
        tail.emplace_back("Board Option", option);
    tail.emplace_back("Latest Calibration", ShortDate(2024, 3, 7));
    tail.emplace_back("Next Calibration", ShortDate(2025, 3, 7));
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Show(1, 2), expected);
    EXPECT_EQ(caption, "Board Properties - 1 : 2");
}

TEST_F(Information, StandInDatabaseBoard)
{
    StandInScript& s = script();
    {
        std::lock_guard lock(s.mutex);
        // Ids and values are paired by position. Dates are packed with the year from bit 16, the
        // month from bit 8 and the day below: id 10 holds 2025-06-30, the next calibration, and id
        // 7 holds 2024-06-30, the last one. Id 4 holds the options word.
        s.configIds = {1, 10, 4, 7};
        s.configValues = {13, (2025u << 16) | (6u << 8) | 30u, 0x1000, (2024u << 16) | (6u << 8) | 30u};
    }
    const Rows rows = Show(1, 1);
    // The database replaces the EEPROM rows.
    const Rows tail(rows.end() - 4, rows.end());
    EXPECT_EQ(tail, (Rows{{"Next calibration date", "2025-06-30"},
                          {"Last calibration date", "2024-06-30"},
                          {"Board Options", "0000000000001000"},
                          {"Board Option", "Low crosstalk"}}));
    // The EEPROM row would carry this other name, so its absence shows that the two sources are
    // not mixed.
    EXPECT_EQ(Value(rows, "Latest Calibration"), nullptr);
}

TEST_F(InformationUsb, UsbBoardHasNoLinkRows)
{
    const Rows rows = Show(1, 1);
    // Stops the test when the row is missing, since the next line dereferences the pointer.
    ASSERT_NE(Value(rows, "Interface Type"), nullptr);
    EXPECT_EQ(*Value(rows, "Interface Type"), "USB");
    for (const char* row : {"Link Width", "Link Speed (GT/s)", "Peak Transfer Rate (B/s)"})
        EXPECT_EQ(Value(rows, row), nullptr) << row;
    // Only the link rows depend on the bus: a USB board that is open still lists its sample
    // format.
    EXPECT_NE(Value(rows, "Bits per sample"), nullptr);
}
