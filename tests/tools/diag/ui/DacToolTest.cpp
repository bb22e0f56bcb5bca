#include "tools/diag/ui/DacDlg.h"

#include "platform/Format.h"
#include "platform/RegistryStore.h"
#include "platform/ui/Ids.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <QLineEdit>
#include <fstream>
#include <sstream>

using namespace korvel::test;

namespace {

using X = CDacDlg;

class DacTool : public DiagToolFixture
{
protected:
    explicit DacTool(bool simulated = false, std::uint32_t boardType = 13) : DiagToolFixture(simulated, boardType) {}
    // Not part of the constructor, so that a test can fill the registry first. A second call
    // builds the new dialog before the old one is destroyed.
    void Open()
    {
        tool = std::make_unique<X>();
        tool->InitDialog();
        tool->show();
    }
    void Set(int id, const std::string& text) { tool->Control<QLineEdit>(id)->setText(QString::fromStdString(text)); }
    std::string Text(int id) const { return tool->ItemText(id); }
    bool Enabled(int id) const { return tool->Item(id)->isEnabled(); }
    void* Handle() const { return StandInDriver::BoardHandle(1); }
    std::vector<std::vector<std::uint64_t>> DacWrites() { return Calls("KorvelSetParameterUL"); }
    // The argument list expected of one recorded call: board handle, row, parameter number, code.
    // Write(2, 300) stands for code 300 sent to row 2 of board 1.
    std::vector<std::uint64_t> Write(int row, std::uint64_t code) const
    {
        return {reinterpret_cast<std::uintptr_t>(Handle()), static_cast<std::uint64_t>(row), 0x10000021, code};
    }

    platform::RegistryStore registry;
    // Destroyed before the base fixture's destructor closes the board system, so the dialog does
    // not outlive the boards it works on.
    std::unique_ptr<X> tool;
};

class DacToolVaricap : public DacTool
{
protected:
    DacToolVaricap() : DacTool(false, 32) {}
};

class DacToolSimulated : public DacTool
{
protected:
    DacToolSimulated() : DacTool(true) {}
};

} // namespace

TEST_F(DacTool, SixteenBitRowsAndTheUnusedRows)
{
    Open();
    const int count = tool->Rows().dacCount;
    ASSERT_GT(count, 0);
    ASSERT_LE(count, X::kRows);
    // A 16-bit row has 65536 codes, 0 to 65535, and its middle is 65536 / 2 = 32768.
    tool->Click(X::MidButton(0));
    EXPECT_EQ(Text(X::Edit(0)), "32768");
    tool->Click(X::MaxButton(1));
    EXPECT_EQ(Text(X::Edit(1)), "65535");
    // Rows from the board's DAC count up to kRows keep their controls, but show 0 and take no
    // input.
    for (int row = count; row < X::kRows; ++row) {
        EXPECT_EQ(Text(X::Edit(row)), "0");
        for (int id : {X::Edit(row), X::SetButton(row), X::MinButton(row), X::MaxButton(row), X::MidButton(row)})
            EXPECT_FALSE(Enabled(id)) << row;
    }
}

TEST_F(DacToolVaricap, AlternateRowsHaveTenBits)
{
    Open();
    ASSERT_EQ(tool->Rows().dacCount, 18);
    // Rows 16 and 17 have 1024 codes, so the middle is 512 and the maximum 1023. Row 15 still ends
    // at 255, which shows that the range is chosen per row and not per board.
    tool->Click(X::MidButton(16));
    EXPECT_EQ(Text(X::Edit(16)), "512");
    tool->Click(X::MaxButton(17));
    EXPECT_EQ(Text(X::Edit(17)), "1023");
    tool->Click(X::MaxButton(15));
    EXPECT_EQ(Text(X::Edit(15)), "255");
    for (int row = 18; row < X::kRows; ++row)
        EXPECT_FALSE(Enabled(X::SetButton(row))) << row;
    // The writes come in click order, 16, 17, 15: Min, Max and Mid buttons send their code at
    // once, with no click on Set.
    EXPECT_EQ(DacWrites(), (std::vector<std::vector<std::uint64_t>>{Write(16, 512), Write(17, 1023), Write(15, 255)}));
}

TEST_F(DacTool, StoredCodesShowCutToTheRowMaximum)
{
    // Stored before Open, which reads the codes. 99999 is above the 16-bit maximum and comes back
    // as 65535, while 12 is in range and stays.
    registry.SetDword(X::kRegistryKey, "Dac3", 99999);
    registry.SetDword(X::kRegistryKey, "Dac4", 12);
    registry.SetString(X::kRegistryKey, "Dac5", "7"); // not a DWORD: ignored
    Open();
    EXPECT_EQ(Text(X::Edit(3)), "65535");
    EXPECT_EQ(Text(X::Edit(4)), "12");
    EXPECT_EQ(Text(X::Edit(5)), "0");
}

TEST_F(DacToolSimulated, SetMarksTheRowWithoutADriverCall)
{
    Open();
    EXPECT_TRUE(Enabled(X::SetButton(2)));
    Set(X::Edit(2), "77");
    tool->Click(X::SetButton(2));
    EXPECT_FALSE(Enabled(X::SetButton(2)));
    EXPECT_EQ(tool->LastWritten(2), 77);
    EXPECT_TRUE(script().callLog.empty());
}

TEST_F(DacTool, SetWritesTheCodeAndAFailureKeepsTheRowUnwritten)
{
    Open();
    Set(X::Edit(2), "300");
    tool->Click(X::SetButton(2));
    EXPECT_EQ(DacWrites(), (std::vector<std::vector<std::uint64_t>>{Write(2, 300)}));
    EXPECT_FALSE(Enabled(X::SetButton(2)));
    // The clicked Set button is now disabled and cannot hold the focus, which is expected on the
    // OK button.
    EXPECT_EQ(tool->focusWidget(), tool->Item(platform::IDOK));

    // From here the entry returns error 513. The log is cleared before the click so that the one
    // line counted below belongs to this write.
    script().entries["KorvelSetParameterUL"].code = 513;
    Set(X::Edit(2), "301");
    log.Clear();
    tool->Click(X::SetButton(2));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], platform::Format("[569] KorvelSetParameterUL (0x%p, 2, 0x10000021, 301) failed -- %s",
                                               Handle(), theDriverApi.ErrorToText(513)));
    // The failed 301 is not recorded as written: the row still remembers 300, the edit differs
    // from it, and Set stays available for another try.
    EXPECT_TRUE(Enabled(X::SetButton(2)));
    EXPECT_EQ(tool->LastWritten(2), 300);
}

TEST_F(DacTool, AllCommandsWriteEveryRowInOrder)
{
    Open();
    const int count = tool->Rows().dacCount;
    const struct
    {
        int button;
        std::uint64_t code;
    } cases[] = {{X::IDC_MIN_ALL, 0}, {X::IDC_MAX_ALL, 65535}, {X::IDC_MID_ALL, 32768}};
    // The first case sends 0 although the edits already show 0 after opening, so the commands
    // write rows whose code does not change. Clearing the call log keeps each case's writes apart.
    for (const auto& c : cases) {
        script().callLog.clear();
        tool->Click(c.button);
        std::vector<std::vector<std::uint64_t>> expected;
        for (int row = 0; row < count; ++row)
            expected.push_back(Write(row, c.code));
        EXPECT_EQ(DacWrites(), expected) << c.button;
        EXPECT_FALSE(Enabled(X::IDC_SET_ALL));
    }
    // One edited row is enough to enable Set All, which then writes all rows again, not just row
    // 1. As the writes are in row order, index 1 is row 1.
    Set(X::Edit(1), "5");
    EXPECT_TRUE(Enabled(X::IDC_SET_ALL));
    script().callLog.clear();
    tool->Click(X::IDC_SET_ALL);
    EXPECT_EQ(DacWrites().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(DacWrites()[1], Write(1, 5));
}

TEST_F(DacTool, ButtonsFollowTheCode)
{
    Open();
    const struct
    {
        // A button is disabled when the edit already holds its code: Min at 0, Max at 65535, Mid
        // at 32768. Set is enabled even for 0, because nothing has been written to the row yet.
        const char* text;
        bool set, min, max, mid;
    } cases[] = {
        {"0", true, false, true, true},       {"65535", true, true, false, true},
        {"32768", true, true, true, false},   {"1", true, true, true, true},
    };
    for (const auto& c : cases) {
        Set(X::Edit(0), c.text);
        EXPECT_EQ(Enabled(X::SetButton(0)), c.set) << c.text;
        EXPECT_EQ(Enabled(X::MinButton(0)), c.min) << c.text;
        EXPECT_EQ(Enabled(X::MaxButton(0)), c.max) << c.text;
        EXPECT_EQ(Enabled(X::MidButton(0)), c.mid) << c.text;
    }
    tool->Click(X::SetButton(0));
    EXPECT_FALSE(Enabled(X::SetButton(0)));
}

TEST_F(DacTool, AnEmptiedOrBadEditAsksAtOnce)
{
    Open();
    // An empty text, one above the maximum, a negative number and trailing letters. The prompt
    // comes up inside Set, so its answer has to be queued before the text changes.
    for (const char* text : {"", "65536", "-1", "12a"}) {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Please enter an integer between 0 and 65535");
        Set(X::Edit(4), text);
        EXPECT_TRUE(prompts.Done()) << text;
        EXPECT_EQ(tool->focusWidget(), tool->Item(X::Edit(4)));
    }
    {
        ScriptedPrompts prompts;
        // Typed before an answer is queued, as a valid code raises no prompt. The board number 3
        // is outside the two open boards, and the focus has to go to the board edit, not to the
        // row whose Set was clicked.
        Set(X::Edit(4), "9");
        prompts.Answer(platform::IDOK, "Please enter an integer between 1 and 2");
        Set(X::IDC_BOARD, "3");
        tool->Click(X::SetButton(4));
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(tool->focusWidget(), tool->Item(X::IDC_BOARD));
    }
    EXPECT_TRUE(DacWrites().empty());
}

TEST_F(DacTool, SaveWritesTheFileAndLoadRefillsTheEdits)
{
    Open();
    const int count = tool->Rows().dacCount;
    // A different code in each row, so that a swapped or skipped row would show in the file and
    // after loading.
    for (int row = 0; row < count; ++row)
        Set(X::Edit(row), std::to_string(row * 100));
    const std::string path = (home.Root() / "dac" / "codes.txt").string();
    std::filesystem::create_directories(home.Root() / "dac");
    {
        ScriptedPrompts prompts;
        // The queue follows the dialog's order: the file chooser first, then the message that
        // names the file.
        prompts.Choose(platform::PromptKind::SaveFile, {path});
        prompts.Answer(platform::IDOK, "Saved DAC values to " + path);
        tool->Click(X::IDC_SAVE);
        EXPECT_TRUE(prompts.Done());
    }
    std::string golden = "DAC Data File, Version 1\r\nCount = " + std::to_string(count) + "\r\n";
    for (int row = 0; row < count; ++row)
        golden += platform::Format("Address %d = %d\r\n", row, row * 100);
    // Read in binary mode so that the CR LF line ends are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), golden);
    // The empty last path element adds the trailing separator that the remembered folder carries.
    EXPECT_EQ(CConfig::Instance().DacDataDir, (home.Root() / "dac" / "").string());

    // Overwrites the edits, so that the values checked after loading can come only from the file.
    for (int row = 0; row < count; ++row)
        Set(X::Edit(row), "1");
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::OpenFile, {path});
        prompts.Answer(platform::IDOK, "Loaded DAC from file " + path);
        tool->Click(X::IDC_LOAD);
        EXPECT_TRUE(prompts.Done());
    }
    for (int row = 0; row < count; ++row)
        EXPECT_EQ(Text(X::Edit(row)), std::to_string(row * 100));
    // Typing, saving and loading leave the hardware alone; codes go out on a click of a write
    // button.
    EXPECT_TRUE(DacWrites().empty());
}

TEST_F(DacTool, AFailedLoadSetsTheControlsBack)
{
    Open();
    Set(X::Edit(0), "11");
    tool->Click(X::SetButton(0)); // not a transfer: the members still hold 0
    Set(X::Edit(1), "22");
    const std::filesystem::path path = home.Root() / "short.txt";
    std::ofstream(path, std::ios::binary)
        << "DAC Data File, Version 1\r\nCount = 3\r\nAddress 0 = 5\r\nAddress 1 = 6\r\n";
    ScriptedPrompts prompts;
    prompts.Choose(platform::PromptKind::OpenFile, {path.string()});
    prompts.Answer(platform::IDOK, "Failed to load DAC from file " + path.string() + "\nUnexpected EOF at line 5");
    tool->Click(X::IDC_LOAD);
    EXPECT_TRUE(prompts.Done());
    // Neither the typed 11 nor the 5 read before the error remains: the edits are refilled from
    // the members. That the 11 was written to the driver makes no difference.
    EXPECT_EQ(Text(X::Edit(0)), "0");
    EXPECT_EQ(Text(X::Edit(1)), "0");
    EXPECT_EQ(Text(X::IDC_BOARD), "1");
}

TEST_F(DacTool, CloseAndCancelStoreTheCodes)
{
    for (int button : {platform::IDOK, platform::IDCANCEL}) {
        Open();
        tool->Create();
        // The button id is part of the code, so the second pass cannot succeed on values stored by
        // the first.
        Set(X::Edit(6), std::to_string(1000 + button));
        Set(X::Edit(7), std::to_string(2000 + button));
        tool->Click(button);
        EXPECT_FALSE(tool->IsOpen());
        EXPECT_EQ(tool->Result(), button);
        EXPECT_EQ(registry.GetDword(X::kRegistryKey, "Dac6"), 1000u + static_cast<unsigned>(button));
        EXPECT_EQ(registry.GetDword(X::kRegistryKey, "Dac7"), 2000u + static_cast<unsigned>(button));
    }
}

TEST_F(DacTool, RegistryFailuresAreLoggedAndTheToolStillCloses)
{
    // The callback runs once for each kind of failure and opens a new dialog each time. Its log is
    // cleared after opening, because the helper expects exactly one line and that has to come from
    // closing.
    ExpectRegistryFailures(X::kRegistryKey, "[737] RegCreateKeyEx failed -- ", "[738] RegSetValueEx failed -- ", [&] {
        Open();
        tool->Create();
        log.Clear();
        tool->Click(platform::IDOK);
        EXPECT_FALSE(tool->IsOpen());
    });
}
