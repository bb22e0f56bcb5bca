/*
 * Checks reading and writing of register map files, text files with a fixed header and one
 * "address : value ;" entry per line. The fixture writes exact bytes into a temporary folder and
 * captures the log, because the reader reports bad content by a logged line and its return value,
 * while file errors are thrown. A large map is finally written, read back and checked again by a
 * Python script that shares no code with the reader or writer.
 */
#include "tools/diag/RegisterMapFile.h"

#include "core/FileException.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace korvel::test;

namespace {

const std::string kHeader = "% CPF Register Map File, Rev 1.0\r\n";

class RegisterMapFileTest : public ::testing::Test
{
protected:
    // The stream is a temporary that closes at the end of its statement, so the bytes are on file
    // before the path is returned. Binary mode keeps \r\n as given. A second call with the same
    // name replaces the file.
    std::filesystem::path Write(const std::string& bytes, const char* name = "map.txt")
    {
        const std::filesystem::path path = home.Root() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Reads in binary mode too, so that line ends can be compared byte for byte.
    static std::string Bytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempHome home;
    LogCapture log;
};

} // namespace

TEST_F(RegisterMapFileTest, ReaderCases)
{
    using M = CRegisterMap;
    // A line is checked from the outside in: the colon, a semi-colon after it, then the address,
    // then the value; text behind the semi-colon is ignored. Malformed register lines make the
    // read fail. A bad sleep time is only logged and skipped, and the read still succeeds. The
    // limits are tried on both sides: address 16383 passes and 16384 does not, and 4294967296, one
    // more than 32 bits hold, is reported as an invalid address and not as unexpected text.
    const struct
    {
        const char* name;
        std::string body; // after the header
        bool ok;
        M map;
        std::string logged; // the one line logged, or empty
    } cases[] = {
        {"header only", "", true, {}, ""},
        {"comments, blanks, register lines",
         "%\r\n% any\r\n\r\n   \r\n  3     :  0000001F  ;\r\n7:abc;\r\n",
         true,
         {{3, 0x1F}, {7, 0xABC}},
         ""},
        {"0x value with a remark", "5 : 0x1F ; set the gain\r\n", true, {{5, 0x1F}}, ""},
        {"largest address and value", "16383 : FFFFFFFF ;\r\n", true, {{16383, 0xFFFFFFFF}}, ""},
        {"leading zeros are not digits of value", "1 : 000000000000001 ;\r\n", true, {{1, 1}}, ""},
        {"pause 250", "% SLEEP 250\r\n1:2;\r\n", true, {{CAddressValue::kPause, 250}, {1, 2}}, ""},
        {"pause with blanks around", "% SLEEP   9999  \r\n", true, {{CAddressValue::kPause, 9999}}, ""},
        {"pause 0",
         "% SLEEP 0\r\n",
         true,
         {},
         "[1233] Ignoring line 2: sleep time 0 ms out of range min 1 max 9999"},
        {"pause 10000",
         "%\r\n% SLEEP 10000\r\n",
         true,
         {},
         "[1233] Ignoring line 3: sleep time 10000 ms out of range min 1 max 9999"},
        {"pause 2ms", "% SLEEP 2ms\r\n", true, {}, "[1233] Ignoring line 2: unexpected sleep time text"},
        {"pause empty", "% SLEEP \r\n", true, {}, "[1233] Ignoring line 2: unexpected sleep time text"},
        {"pause beyond 32 bits",
         "% SLEEP 99999999999\r\n",
         true,
         {},
         "[1233] Ignoring line 2: unexpected sleep time text"},
        {"pause without the blank is a comment", "%SLEEP 250\r\n", true, {}, ""},
        {"blanks before % make a register line",
         "  % SLEEP 250\r\n",
         false,
         {},
         "[1226] Missing colon at line 2"},
        {"missing semi-colon", "1 : 2\r\n", false, {}, "[1227] Missing semi-colon at line 2"},
        {"semi-colon before the colon", "1 ; 2 :\r\n", false, {}, "[1227] Missing semi-colon at line 2"},
        {"missing address", " : 2 ;\r\n", false, {}, "[1228] Missing address text at line 2"},
        {"address not decimal", "1a : 2 ;\r\n", false, {}, "[1229] Unexpected text in address at line 2"},
        {"negative address", "-1 : 2 ;\r\n", false, {}, "[1229] Unexpected text in address at line 2"},
        {"address 16384", "16384 : 2 ;\r\n", false, {}, "[1230] Invalid address at line 2"},
        {"address beyond the parser", "4294967296 : 2 ;\r\n", false, {}, "[1230] Invalid address at line 2"},
        {"missing value", "1 : ;\r\n", false, {}, "[1231] Missing value text at line 2"},
        {"value not hexadecimal", "1 : 12G ;\r\n", false, {}, "[1232] Unexpected value text at line 2"},
        {"bare 0x", "1 : 0x ;\r\n", false, {}, "[1232] Unexpected value text at line 2"},
        {"value above 32 bits", "1 : 1FFFFFFFF ;\r\n", false, {}, "[1232] Unexpected value text at line 2"},
        {"a failing line after good ones",
         "1:2;\r\n2:3;\r\nx\r\n",
         false,
         {},
         "[1226] Missing colon at line 4"},
        {"last line without line end", "9 : A ;", true, {{9, 0xA}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // Starts with an entry so that a reader which appended to the map instead of replacing it
        // would fail, for example in the case with only a header.
        M map{{1, 1}};
        EXPECT_EQ(cpfmap::ReadMapFile(Write(kHeader + c.body), map), c.ok);
        // What the map holds after a failed read is left open.
        if (c.ok)
            EXPECT_EQ(map, c.map);
        const std::vector<std::string> lines = log.Lines();
        // The streamed lines.front() is evaluated only if the check fails, that is when there is a
        // line to show.
        if (c.logged.empty())
            EXPECT_TRUE(lines.empty()) << lines.front();
        else
            EXPECT_EQ(lines, std::vector<std::string>{c.logged});
    }
}

TEST_F(RegisterMapFileTest, HeaderMustMatchExactly)
{
    for (const std::string bytes :
         {std::string(), std::string("% CPF Register Map File, Rev 1.0 \r\n"),
          std::string("% cpf register map file, rev 1.0\r\n"), std::string("1:2;\r\n")}) {
        log.Clear();
        CRegisterMap map;
        EXPECT_FALSE(cpfmap::ReadMapFile(Write(bytes), map));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"[1225] Unexpected header at line 1"});
    }
    // Line ends of either kind.
    CRegisterMap map;
    EXPECT_TRUE(cpfmap::ReadMapFile(Write("% CPF Register Map File, Rev 1.0\n1:2;\n"), map));
    EXPECT_EQ(map, (CRegisterMap{{1, 2}}));
}

TEST_F(RegisterMapFileTest, FileErrorsThrowTheFileException)
{
    // Failing to open a file is an exception, so a false result stands for bad content. Writing
    // does not create a missing folder.
    CRegisterMap map;
    EXPECT_THROW(cpfmap::ReadMapFile(home.Root() / "missing.txt", map), CFileException);
    EXPECT_THROW(cpfmap::WriteMapFile(map, home.Root() / "no" / "folder.txt"), CFileException);
}

TEST_F(RegisterMapFileTest, WrittenFileReadsBackAndPythonAgrees)
{
    CRegisterMap map;
    // The product wraps at 32 bits and so gives widely spread values: address 1 holds 9E3779B1 and
    // address 2 holds 3C6EF362.
    for (std::uint32_t a = 0; a < cpfmap::kRegisterCount; ++a)
        map.push_back({a, a * 0x9E3779B1u});
    const std::filesystem::path path = home.Root() / "saved.txt";
    cpfmap::WriteMapFile(map, path);
    const std::string bytes = Bytes(path);
    // find has to return 0, meaning the file begins with exactly this text; the 200 bytes leave
    // room for its 124.
    EXPECT_EQ(bytes.substr(0, 200).find(
                  "% CPF Register Map File, Rev 1.0\r\n%\r\n% Addr(Dec) : Value(Hex) ;\r\n%\r\n"
                  "  0         :  00000000  ;\r\n  1         :  9E3779B1  ;\r\n"),
              0u);
    CRegisterMap back;
    ASSERT_TRUE(cpfmap::ReadMapFile(path, back));
    EXPECT_EQ(back, map);

    // By now the round trip has been checked, so a machine without Python loses only the second
    // opinion.
    if (!HavePython("re")) {
        GTEST_SKIP() << "no " << kPython;
    }
    // Reading back with the project's own reader would miss a mistake that reader and writer
    // share. The script drops the four leading comment lines and the empty piece after the last
    // \r\n, then expects 16384 lines of 26 bytes each. It masks the product because Python
    // integers do not wrap.
    const std::string script = "path = r'" + path.string() + "'\n" + R"(
import re
data = open(path, 'rb').read()
lines = data.split(b'\r\n')
assert lines[0] == b'% CPF Register Map File, Rev 1.0', lines[0]
assert lines[-1] == b''
body = lines[4:-1]
assert len(body) == 16384, len(body)
for i, line in enumerate(body):
    m = re.fullmatch(rb'  (\d+) *     :  ([0-9A-F]{8})  ;', line)
    assert m, line
    assert len(line) == 26, line
    a, v = int(m.group(1)), int(m.group(2), 16)
    assert a == i and v == (i * 0x9E3779B1) & 0xFFFFFFFF, (a, v)
print('ok')
)";
    std::string out;
    EXPECT_EQ(RunPythonScript(home.Root(), script, &out), 0) << out;
    // A failed assert already gives a non-zero exit status; the printed word shows that the script
    // reached its end.
    EXPECT_NE(out.find("ok"), std::string::npos);
}
