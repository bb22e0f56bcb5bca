/*
 * Exercises the coprocessor tool window against a scripted driver: the information fields, single
 * register access, FPGA download, reset, saving and loading the register map, and the register
 * viewer. Tests put values into the script, open the window, queue the expected prompts, click,
 * and then compare the fields, the driver calls and the log. Register values needed at opening
 * have to be scripted before Open, because the window reads them as it is created. Time comes from
 * a fake clock that moves only when the tool sleeps.
 */
#include "tools/diag/ui/CoprocDlg.h"

#include "core/Config.h"
#include "core/ResString.h"
#include "core/ui/ProgressWnd.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "platform/Utf.h"
#include "resources/StringIds.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"
#include "tools/diag/CpfBuildDate.h"
#include "tools/diag/ui/CpfRegDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <fstream>

using namespace korvel::test;

namespace {

using X = CCoprocDlg;

// A tick that only the tool's sleeps move on, 1 ms each, from a start near the 32-bit wrap.
struct FakeClock
{
    // The default start is 256 ms before the wrap, so a longer wait passes through zero and shows
    // up tick comparisons that do not allow for it.
    explicit FakeClock(std::uint32_t start = 0xFFFFFF00u) : now(start)
    {
        platform::SetTickSource([this] { return now; });
        platform::SetSleepSource([this](std::uint32_t ms) {
            now += ms;
            // Counts calls rather than milliseconds, so a test can tell how many pauses were made
            // whatever their length.
            ++sleeps;
        });
    }
    // The sources hold a pointer to this object and must be removed before it goes.
    ~FakeClock()
    {
        platform::ResetTickSource();
        platform::SetSleepSource({});
    }
    std::uint32_t now;
    int sleeps = 0;
};

class CoprocessorTool : public DiagToolFixture
{
protected:
    explicit CoprocessorTool(bool simulated = false) : DiagToolFixture(simulated)
    {
        // A valid build date on both boards unless a test says otherwise.
        for (std::uint32_t b = 1; b <= 2; ++b) {
            // The two registers hold the date as decimal digits written in hexadecimal: year 2024,
            // then month 01, day 01, hour 12 and minute 00. Without them each opening would log an
            // invalid date and upset the tests that compare the whole log.
            script().coprocessorRegisters[{b, 2}] = 0x2024;
            script().coprocessorRegisters[{b, 3}] = 0x01011200;
        }
    }

    void Open(int board = 0)
    {
        tool = std::make_unique<X>();
        // The board has to be chosen before Create, which already fills the fields from it. The
        // index counts from 0 while the script's register keys count from 1.
        tool->BoardIndex = board;
        tool->Create(); // open as the main window opens it: a transfer ends once it is closed
    }
    void Set(int id, const std::string& text)
    {
        tool->Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    std::string Text(int id) const { return tool->ItemText(id); }
    void Registers(std::uint32_t r1, std::uint32_t r2, std::uint32_t r3, std::uint32_t r32, std::uint32_t r33)
    {
        auto& regs = script().coprocessorRegisters;
        regs[{1, 1}] = r1;
        regs[{1, 2}] = r2;
        regs[{1, 3}] = r3;
        regs[{1, 32}] = r32;
        regs[{1, 33}] = r33;
    }
    // Builds a zero-filled image whose device ID is spread over eight bytes from offset 52, one
    // bit per byte as 0x02, lowest bit first. ID 8 has only bit 3 set, so byte 55 alone becomes
    // 0x02. A size of 100 still holds the whole ID but is shorter than the 128 bytes the tool
    // reads.
    std::filesystem::path Image(unsigned deviceId, std::size_t size = 200)
    {
        std::vector<char> bytes(size, 0);
        for (unsigned k = 0; k < 8 && 52 + k < size; ++k)
            bytes[52 + k] = static_cast<char>(((deviceId >> k) & 1u) ? 0x02 : 0x00);
        // ID and size are part of the name, so the different images of one test do not overwrite
        // each other.
        const std::filesystem::path path =
            home.Root() / platform::Format("image%u_%u.rbf", deviceId, static_cast<unsigned>(size));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path MapFile(const std::string& body)
    {
        const std::filesystem::path path = home.Root() / "map.txt";
        std::ofstream(path, std::ios::binary) << "% CPF Register Map File, Rev 1.0\r\n" << body;
        return path;
    }
    std::vector<std::uint64_t> WrittenAddresses()
    {
        std::vector<std::uint64_t> addresses;
        for (const auto& args : Calls("KorvelCoprocessorRegisterWrite"))
            addresses.push_back(args[1]);
        return addresses;
    }

    FakeClock clock;
    std::unique_ptr<X> tool;
};

class CoprocessorToolSimulated : public CoprocessorTool
{
protected:
    CoprocessorToolSimulated() : CoprocessorTool(true) {}
};

} // namespace

TEST_F(CoprocessorToolSimulated, KeepsItsRegistersAndDownloadsInASecond)
{
    Open();
    EXPECT_TRUE(tool->IsSimulated());
    EXPECT_EQ(Text(X::IDC_VERSION), "0.0");
    EXPECT_EQ(Text(X::IDC_FRAMEWORK), "Single clock domain");
    EXPECT_EQ(Text(X::IDC_USER_VERSION), "0.0");
    EXPECT_EQ(Text(X::IDC_USER_SIGNATURE), "00000000");
    EXPECT_FALSE(Text(X::IDC_TIMESTAMP).empty());
    EXPECT_EQ(tool->Control<QComboBox>(X::IDC_BOARD)->count(), 2);

    Set(X::IDC_ADDRESS, "100");
    Set(X::IDC_VALUE, "89ABCDEF");
    tool->Click(X::IDC_WRITE);
    // The field is emptied so that the values checked next can only come from a read. Register 101
    // was not written and gives zero, which shows that the write to 100 stayed at its own address.
    Set(X::IDC_VALUE, "");
    Set(X::IDC_ADDRESS, "101");
    tool->Click(X::IDC_READ);
    EXPECT_EQ(Text(X::IDC_VALUE), "00000000");
    Set(X::IDC_ADDRESS, "100");
    tool->Click(X::IDC_READ);
    EXPECT_EQ(Text(X::IDC_VALUE), "89ABCDEF");

    const std::filesystem::path image = Image(8);
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::OpenFile, {image.string()});
        prompts.Answer(platform::IDOK, "FPGA download complete");
        tool->Click(X::IDC_DOWNLOAD);
        EXPECT_TRUE(prompts.Done());
    }
    // The start is subtracted as an unsigned value, which gives the right second although the tick
    // has wrapped to 0x2E8.
    EXPECT_EQ(clock.now - 0xFFFFFF00u, 1000u);
    EXPECT_TRUE(tool->ImagePath().empty());
    // Appending an empty name gives the directory with its trailing separator, the form in which
    // the tool remembers it.
    EXPECT_EQ(CConfig::Instance().FpgaDataDir, (home.Root() / "").string());
    // Reset touches no register of a simulated board.
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "reset the coprocessor FPGA");
        tool->Click(X::IDC_RESET);
    }
    // Looking up error texts is the one driver call allowed for a simulated board. The register
    // access, download and reset above must all stay inside the tool.
    for (const auto& call : script().callLog)
        EXPECT_EQ(call.name, "KorvelErrorToText");
}

TEST_F(CoprocessorTool, InformationFieldsFromTheRegisters)
{
    // Register 1 splits into version 1.2. Register 2 has the framework word 0001 above the year
    // 2024, and register 3 reads as 07, 15, 14 and 30 for month, day, hour and minute. Register 33
    // splits into halves for user version 3.4.
    Registers(0x0102, 0x00012024, 0x07151430, 0xDEADBEEF, 0x00030004);
    Open();
    EXPECT_EQ(Text(X::IDC_VERSION), "1.2");
    EXPECT_EQ(Text(X::IDC_FRAMEWORK), "Multiple clock domains");
    CCpfBuildDate expected;
    expected.year = 2024;
    expected.month = 7;
    expected.day = 15;
    expected.hour = 14;
    expected.minute = 30;
    expected.valid = true;
    EXPECT_EQ(Text(X::IDC_TIMESTAMP), expected.Text());
    EXPECT_EQ(Text(X::IDC_USER_SIGNATURE), "DEADBEEF");
    EXPECT_EQ(Text(X::IDC_USER_VERSION), "3.4");
    std::vector<std::uint64_t> order;
    for (const auto& args : Calls("KorvelCoprocessorRegisterRead"))
        order.push_back(args[1]);
    // Each of the five registers is read once, in this order, so one refresh costs no repeated
    // reads.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 32, 33}));

    // Framework words: 0x8000 is multiple too, another is shown in hexadecimal; month 13 is refused.
    script().coprocessorRegisters[{2, 2}] = 0x80002024;
    script().coprocessorRegisters[{2, 3}] = 0x13151430;
    // Index 1 selects the board scripted as 2, and selecting it refreshes the fields without
    // reopening the window.
    tool->SelectBoard(1);
    EXPECT_EQ(Text(X::IDC_FRAMEWORK), "Multiple clock domains");
    EXPECT_EQ(Text(X::IDC_TIMESTAMP), "Invalid date");
    EXPECT_TRUE(log.Has("[1234] Error: Invalid CPF date 13151430"));
    script().coprocessorRegisters[{1, 2}] = 0x00422024;
    // This goes through the combo box instead of SelectBoard, so it also covers the signal that a
    // user's choice sends. The changed register shows that switching back reads the board again.
    tool->Control<QComboBox>(X::IDC_BOARD)->setCurrentIndex(0);
    EXPECT_EQ(Text(X::IDC_FRAMEWORK), "0042");

    // A failing read ends the refresh and leaves the fields.
    driver->Fail("KorvelCoprocessorRegisterRead", 513);
    log.Clear();
    tool->SelectBoard(1);
    EXPECT_EQ(Text(X::IDC_FRAMEWORK), "0042");
    EXPECT_EQ(Text(X::IDC_VERSION), "1.2");
    // Register 1 is the first one read. A single log line means that the remaining four reads were
    // not attempted.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[1197] KorvelCoprocessorRegisterRead (1) failed -- " +
                                                    theDriverApi.ErrorToText(513)});
}

TEST_F(CoprocessorTool, ImageCheckBeforeTheDownload)
{
    Open();
    script().boardType = 22;
    CConfig::Instance().FgpaEnableDma = true;
    // Type 1 goes with device ID 8 and type 2 with ID 4, and only a known type meeting the other
    // known ID raises the question. A short file, an unknown ID or an unknown type is logged, and
    // the download goes ahead without asking.
    const struct
    {
        const char* name;
        int type; // 0: the board reports no coprocessor
        std::filesystem::path image;
        int answer; // to the mismatch question; 0: none asked
        bool downloaded;
        const char* logged;
    } cases[] = {
        {"matching device", 1, Image(8), 0, true, ""},
        {"other device, Yes", 1, Image(4), platform::IDYES, true, ""},
        {"other device, No", 2, Image(8), platform::IDNO, false, ""},
        {"short file", 1, Image(4, 100), 0, true, "[1208] fread 128 bytes failed -- 0"},
        {"unknown device id", 1, Image(0x0C), 0, true, "[1209] Unexpected device ID 0x0C"},
        {"type 3", 3, Image(4), 0, true, "[1206] Unexpected co-processor type 3"},
        {"no coprocessor: a short file goes unread", 0, Image(4, 100), 0, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script().downloads.clear();
        log.Clear();
        // For type 0 the capability keeps the value of the row before and the board type is
        // changed instead. Nothing changes it back within the loop, so that row has to stay last.
        if (c.type)
            script().capabilities[{1, 0x10000071}] = static_cast<std::uint32_t>(c.type);
        else
            script().boardType = 13;
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::OpenFile, {c.image.string()});
        // Queued between the file choice and the completion message, since the tool asks once it
        // has looked at the image and before it downloads.
        if (c.answer)
            prompts.Answer(
                c.answer, c.type == 1 ? "Your CPF device is an EP3RT40 while this file targets an EP3PW310."
                                      : "Your CPF device is an EP3PW310 while this file targets an EP3RT40.");
        if (c.downloaded)
            prompts.Answer(platform::IDOK, "FPGA download complete");
        tool->Click(X::IDC_DOWNLOAD);
        EXPECT_TRUE(prompts.Done());
        if (c.downloaded) {
            ASSERT_EQ(script().downloads.size(), 1u);
            EXPECT_EQ(script().downloads[0].path, platform::Utf8ToUtf16(c.image.string()));
            // The option is 1 because FgpaEnableDma was switched on above. The next test covers
            // the 0.
            EXPECT_EQ(script().downloads[0].options, 1u);
        } else {
            EXPECT_TRUE(script().downloads.empty());
        }
        const std::vector<std::string> lines = log.Lines();
        // The whole log is compared, so an additional message fails the row just as a missing one
        // does.
        if (*c.logged)
            EXPECT_EQ(lines, std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

TEST_F(CoprocessorTool, DownloadFlagAndFailure)
{
    Open();
    // Setting the path and calling Download directly bypasses the file chooser, which is why no
    // choice is queued below.
    tool->SetImagePath("/x/image.rbf");
    CConfig::Instance().FgpaEnableDma = false;
    driver->Fail("KorvelCoprocessorDownloadW", 513);
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "CPF download failed -- " + theDriverApi.ErrorToText(513));
        tool->Download();
        EXPECT_TRUE(prompts.Done());
    }
    ASSERT_EQ(script().downloads.size(), 1u);
    EXPECT_EQ(script().downloads[0].options, 0u);
    // No handle: the text of 572.
    driver->ClearFailures();
    driver->Fail("KorvelGetBoardBySystemID", 513);
    // The lookup is made to fail before the board changes, so the tool is left without a handle
    // for the second download.
    tool->SelectBoard(1);
    log.Clear();
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "CPF download failed -- " + theDriverApi.ErrorToText(572));
        tool->Download();
    }
    EXPECT_TRUE(log.Has("[1195] KorvelGetBoardBySystemID (1, 2) failed"));
}

TEST_F(CoprocessorTool, ResetPulsesBoardRegister43)
{
    Open();
    script().registers[{1, 43}] = 0xF0;
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDNO, "This will toggle the coprocessor FPGA's \"i_cpf_reset_n\" pin.");
        tool->Click(X::IDC_RESET);
    }
    // Answering No must leave the register untouched.
    EXPECT_TRUE(Writes().empty());
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES);
        tool->Click(X::IDC_RESET);
    }
    using W = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // Only bit 2 moves: low, high, then low again, with the seeded 0xF0 kept throughout. The two
    // sleeps are the pauses between the three writes.
    EXPECT_EQ(Writes(), (W{{43, 0xF0}, {43, 0xF4}, {43, 0xF0}}));
    EXPECT_EQ(clock.sleeps, 2);
    // The first failing call ends the pulse.
    script().writes.clear();
    // The entry's call count keeps running from the first reset, so the failure is set relative to
    // it. Two calls on is the second write of the new pulse, which leaves only the first one
    // recorded.
    script().entries["KorvelWriteRegister"].failAt = script().entries["KorvelWriteRegister"].calls + 2;
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES);
        tool->Click(X::IDC_RESET);
    }
    EXPECT_EQ(Writes(), (W{{43, 0xF0}}));
}

TEST_F(CoprocessorTool, SaveThenLoadWritesEveryRegisterInOrder)
{
    // The XOR gives each register a value that differs from its address and from all the others,
    // so a shifted or swapped entry cannot pass unnoticed. Register 77 holds 0x5A5A004D.
    for (std::uint32_t a = 0; a < X::kRegisterCount; ++a)
        script().coprocessorRegisters[{1, a}] = a ^ 0x5A5A0000u;
    Open();
    const std::filesystem::path path = home.Root() / "saved.txt";
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::SaveFile, {path.string()});
        tool->Click(X::IDC_SAVE);
        EXPECT_TRUE(prompts.Done());
        // A successful save hands the file to the desktop and shows no message of its own, so no
        // answer is queued.
        ASSERT_EQ(prompts.OpenedUrls().size(), 1u);
        EXPECT_NE(prompts.OpenedUrls()[0].find("saved.txt"), std::string::npos);
    }
    EXPECT_EQ(CConfig::Instance().CpfDataDir, (home.Root() / "").string());
    // The registers are emptied so that the value checked at the end can only have come from the
    // file. Clearing the call log leaves just the writes made by the load.
    script().coprocessorRegisters.clear();
    script().callLog.clear();
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::OpenFile, {path.string()});
        prompts.Answer(platform::IDOK, "Load CPF registers from file succeded");
        tool->Click(X::IDC_LOAD);
        EXPECT_TRUE(prompts.Done());
    }
    const std::vector<std::uint64_t> addresses = WrittenAddresses();
    // The count is checked first because the loop below indexes the list up to the register count.
    ASSERT_EQ(addresses.size(), X::kRegisterCount);
    for (std::uint32_t a = 0; a < X::kRegisterCount; ++a)
        ASSERT_EQ(addresses[a], a);
    EXPECT_EQ((script().coprocessorRegisters[{1, 77}]), 77u ^ 0x5A5A0000u);
}

TEST_F(CoprocessorTool, LoadPausesAndRefusesBadFilesBeforeAnyWrite)
{
    Open();
    // 250 ms across the wrap of the tick.
    const std::uint32_t before = clock.now;
    {
        ScriptedPrompts prompts;
        // The SLEEP line starts with the comment sign but is still obeyed, holding back the second
        // write for 250 ms.
        prompts.Choose(platform::PromptKind::OpenFile,
                       {MapFile("1 : 2 ;\r\n% SLEEP 250\r\n3 : 4 ;\r\n").string()});
        prompts.Answer(platform::IDOK, "Load CPF registers from file succeded");
        tool->Click(X::IDC_LOAD);
    }
    EXPECT_EQ(clock.now - before, 250u);
    EXPECT_EQ(WrittenAddresses(), (std::vector<std::uint64_t>{1, 3}));
    script().callLog.clear();
    {
        ScriptedPrompts prompts;
        // Address 16384 is one past the last register, 16383. The valid entry in front of it must
        // not be written either, so the whole file has to be checked before the first write.
        prompts.Choose(platform::PromptKind::OpenFile, {MapFile("1 : 2 ;\r\n16384 : 4 ;\r\n").string()});
        prompts.Answer(platform::IDOK, "Load CPF registers from file failed");
        tool->Click(X::IDC_LOAD);
    }
    EXPECT_TRUE(WrittenAddresses().empty());
    EXPECT_TRUE(log.Has("[1230] Invalid address at line 3"));
    // A file that cannot be read: its file error, then the failure.
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::OpenFile, {(home.Root() / "missing.txt").string()});
        // Two boxes are expected in this order: the first names the file, the second gives the
        // general failure.
        prompts.Answer(platform::IDOK, "missing.txt");
        prompts.Answer(platform::IDOK, "Load CPF registers from file failed");
        tool->Click(X::IDC_LOAD);
        EXPECT_TRUE(prompts.Done());
    }
}

namespace {

class RefusingPrompts : public ScriptedPrompts
{
public:
    bool OpenUrl(const std::string& url) override
    {
        // The base class still gets the call, so its own handling of the URL is kept and only the
        // result changes.
        ScriptedPrompts::OpenUrl(url);
        return false;
    }
};

// Cancels the tool's progress at the n-th coprocessor read.
struct CancelAt
{
    X* tool;
    int n;
    static void Hook(const char* name, void* context)
    {
        auto* self = static_cast<CancelAt*>(context);
        // The name is tested first, so only reads count down. The counter passes zero once and
        // then goes negative, so the cancel is sent a single time. The progress window may not
        // exist at that read, hence the check.
        if (std::string(name) == "KorvelCoprocessorRegisterRead" && --self->n == 0 && self->tool->Progress())
            self->tool->Progress()->OnCancel();
    }
};

} // namespace

TEST_F(CoprocessorTool, SaveReportsFailuresAndIsSilentWhenCancelled)
{
    Open();
    const std::string path = (home.Root() / "saved.txt").string();
    // The chooser cancelled, then the progress cancelled: nothing shown.
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::SaveFile, {});
        tool->Click(X::IDC_SAVE);
    }
    // The hook is installed after Open, so the reads made on opening do not use up any of the 100.
    CancelAt cancel{tool.get(), 100};
    script().afterCall = &CancelAt::Hook;
    script().afterCallContext = &cancel;
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::SaveFile, {path});
        tool->Click(X::IDC_SAVE);
        EXPECT_TRUE(prompts.Done());
    }
    // The hook points to a local object and would go on counting during the later saves, so it is
    // taken out as soon as the cancelled save is over.
    script().afterCall = nullptr;
    // A cancelled save leaves no partial file behind and no progress window registered with the
    // tool.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(tool->Progress(), nullptr);
    // The desktop refuses to open the file: logged, and the success is told instead.
    {
        RefusingPrompts prompts;
        prompts.Choose(platform::PromptKind::SaveFile, {path});
        // This message stands in for opening the file. In the save test above, where the desktop
        // accepts the URL, it does not appear.
        prompts.Answer(platform::IDOK, "Save CPF registers to file succeded");
        tool->Click(X::IDC_SAVE);
        EXPECT_TRUE(prompts.Done());
    }
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.rfind("[1224] ShellExecute failed 0 -- ", 0) == 0; }),
              1);
    // No board: the read fails.
    driver->Fail("KorvelGetBoardBySystemID", 513);
    // Selecting a board after the lookup has been made to fail leaves no handle, and the register
    // read then turns into the failure message.
    tool->SelectBoard(1);
    {
        ScriptedPrompts prompts;
        prompts.Choose(platform::PromptKind::SaveFile, {path});
        prompts.Answer(platform::IDOK, "Save CPF registers to file failed");
        tool->Click(X::IDC_SAVE);
        EXPECT_TRUE(prompts.Done());
    }
}

TEST_F(CoprocessorTool, ViewerShowsEveryRegisterAndCopiesItAll)
{
    // Each register holds its own address, so the text of a row can be worked out from its number.
    for (std::uint32_t a = 0; a < X::kRegisterCount; ++a)
        script().coprocessorRegisters[{1, a}] = a;
    Open();
    ScriptedPrompts prompts;
    prompts.Dialog(CCpfRegDlg::IDD, [](platform::Dialog& d) {
        auto* text = d.Control<QTextEdit>(CCpfRegDlg::IDC_TEXT);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->font().family().toStdString(), "DejaVu Sans Mono");
        QTextDocument* doc = text->document();
        // Four registers to a row give 4096 rows for 16384 registers. Row 4095 therefore starts at
        // 16380, with the address in decimal and the values in hexadecimal.
        ASSERT_EQ(doc->blockCount(), 4096);
        EXPECT_EQ(doc->findBlockByNumber(0).text().toStdString(),
                  "[    0] 00000000 00000001 00000002 00000003");
        EXPECT_EQ(doc->findBlockByNumber(4095).text().toStdString(),
                  "[16380] 00003FFC 00003FFD 00003FFE 00003FFF");
        const auto colour = [&](int block) {
            // Looks at the first fragment of a row only, so it tells the colour at the start of
            // the line.
            return doc->findBlockByNumber(block).begin().fragment().charFormat().foreground().color();
        };
        // Rows 0 to 7 hold registers 0 to 31 in grey and rows 8 to 31 hold registers 32 to 127 in
        // green. Row 32, starting at register 128, has neither colour.
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(colour(b), QColor(128, 128, 128)) << b;
        for (int b = 8; b < 32; ++b)
            EXPECT_EQ(colour(b), QColor(0, 100, 0)) << b;
        EXPECT_NE(colour(32), QColor(0, 100, 0));
        EXPECT_NE(colour(32), QColor(128, 128, 128));
        // Emptied first so that text left from an earlier copy cannot satisfy the comparison.
        QApplication::clipboard()->clear();
        d.Click(CCpfRegDlg::IDC_COPY);
        const QString copied = QApplication::clipboard()->text();
        EXPECT_EQ(copied, text->toPlainText());
        // 4096 rows are joined by 4095 line breaks, so the copy has no trailing one.
        EXPECT_EQ(copied.count('\n'), 4095);
        d.Click(platform::IDOK);
    });
    tool->Click(X::IDC_VIEW);
    EXPECT_TRUE(prompts.Done());
}
