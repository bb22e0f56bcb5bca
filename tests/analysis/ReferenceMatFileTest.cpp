/*
 * Tests the MAT-file side of a reference channel by writing small level-4 and level-5 files byte
 * by byte, loading them together with stored fixture files, and checking the listing, the codes
 * and the log. The builders at the top produce file contents, the fixture turns expected voltages
 * into codes and stores file parameters in the shared configuration, and the tests drive either
 * Load with its chooser or one level's reader directly. In the direct calls a null name asks for
 * the listing and a given name for that array's samples. Refusals are checked by their numbered
 * log line and by the summary line that comes last. Where the allocation hook is compiled in,
 * crafted counts must also fail without a large allocation.
 */
#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/ReferenceChannelConfig.h"
#include "tests/analysis/AllocationHook.h"
#include "tests/analysis/ReferenceChannelFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#ifdef KORVEL_ALLOCATION_HOOK
using korvel::test::g_largestAllocation;
using korvel::test::g_trackAllocations;
#endif

namespace {

namespace fs = std::filesystem;
using korvel::test::LogCapture;

constexpr std::uint32_t kRange10V = 15; // +-10 V, 20 V peak to peak

// Level-5 files element by element, in either byte order.
struct Mat5
{
    // Turns round the bytes of each number and swaps the endian letters in the header; text such
    // as names is written the same either way.
    bool bigEndian = false;

    // Copies the value's bytes in the host's order and reverses them for big-endian files, so the
    // builders rely on a little-endian host. The type of T sets the field width, which is why
    // callers name it or pass a value of the exact size.
    template <class T> std::string Put(T v) const
    {
        std::string s(sizeof(T), '\0');
        std::memcpy(s.data(), &v, sizeof(T));
        if (bigEndian)
            std::reverse(s.begin(), s.end());
        return s;
    }
    // The header is 128 bytes: 124 of text padded with blanks, 2 of version and 2 of endian
    // letters. The letters are appended as text and not through Put, so a test can pass its own
    // pair: "XY" is 0x58 0x59 and reads as 0x5958 in a little-endian file.
    std::string Header(std::uint16_t version = 0x0100, const char* endian = nullptr) const
    {
        std::string h = "MATLAB 5.0 MAT-file";
        h.resize(124, ' ');
        h += Put<std::uint16_t>(version);
        h += endian ? endian : bigEndian ? "MI" : "IM";
        return h;
    }
    std::string Tag(std::uint32_t type, std::uint32_t bytes) const { return Put(type) + Put(bytes); }
    // The tag holds the unpadded length, while the element itself is filled with zeros to a
    // multiple of 8. Five bytes of data give 8 + 5 = 13, which becomes 16, and the tag still says
    // 5.
    std::string Element(std::uint32_t type, const std::string& data) const
    {
        std::string e = Tag(type, static_cast<std::uint32_t>(data.size())) + data;
        e.resize((e.size() + 7) / 8 * 8, '\0');
        return e;
    }
    // Packs length and type into one 4-byte word, the length in the upper half, and leaves 4 bytes
    // for the data. For the name "v" the word is 1 << 16 | 1 = 0x00010001. The resize to 8 would
    // cut longer data, so callers must keep to 4 bytes.
    std::string Small(std::uint32_t type, const std::string& data) const
    {
        std::string e = Put<std::uint32_t>(static_cast<std::uint32_t>(data.size()) << 16 | type) + data;
        e.resize(8, '\0');
        return e;
    }
    template <class T> std::string Values(const std::vector<T>& v) const
    {
        std::string s;
        for (const T x : v)
            s += Put(x);
        return s;
    }
    // A miMATRIX element; the name goes small when it fits in 4 bytes.
    std::string Matrix(const std::string& name, std::int32_t rows, std::int32_t columns, std::uint32_t type,
                       const std::string& real, std::uint32_t flags = 6) const
    {
        // With a name of 1 to 4 bytes the layout is fixed, and some tests patch fields by offset:
        // outer tag at 0, flags element at 8, dimensions at 24, name at 40, tag of the real part
        // at 48 and its values at 56. Moving or resizing a part here breaks those offsets.
        std::string body = Element(6, Put<std::uint32_t>(flags) + Put<std::uint32_t>(0));
        body += Element(5, Put(rows) + Put(columns));
        // An empty name takes the full form, a tag with length 0 and no data. Names of 5 bytes or
        // more do too, which moves the real part away from offset 48.
        body += !name.empty() && name.size() <= 4 ? Small(1, name) : Element(1, name);
        body += Element(type, real);
        return Tag(14, static_cast<std::uint32_t>(body.size())) + body;
    }
    // The whole element goes into the stream, its own tag included, so a reader finds an inner tag
    // once it starts inflating. The outer tag counts the compressed bytes and nothing pads them.
    std::string Compressed(const std::string& element) const { return Wrap(Deflate(element)); }
    std::string Wrap(const std::string& z) const { return Tag(15, static_cast<std::uint32_t>(z.size())) + z; }
    // compressBound gives the largest size the result can need; compress then replaces n with the
    // size it used, and the string is cut to that. Without the cut the stream would be followed by
    // zeros that the outer tag counts.
    static std::string Deflate(const std::string& data)
    {
        uLongf n = compressBound(static_cast<uLong>(data.size()));
        std::string z(n, '\0');
        compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size()));
        z.resize(n);
        return z;
    }
};

std::vector<double> Wave(std::size_t n)
{
    // The first four values have codes that are easy to check by hand: two inside the +-10 V range
    // and two beyond it. The sine that follows stays within +-9 V, so limiting plays no part
    // there.
    std::vector<double> v = {2.5, -2.5, 12.0, -12.0};
    for (std::size_t i = 4; i < n; ++i)
        v.push_back(9.0 * std::sin(static_cast<double>(i) / 50.0));
    // Matters for n below 4, where the loop adds nothing and the four fixed values must be cut
    // down.
    v.resize(n);
    return v;
}

// A level-4 matrix header and its name with its zero, or a name length of its own and the name
// without a zero.
std::string Mat4Header(std::int32_t type, std::int32_t rows, std::int32_t columns, std::int32_t imaginary,
                       const std::string& name, std::optional<std::int32_t> nameBytes = std::nullopt)
{
    // Five 32-bit fields in the host's byte order, 20 bytes in all. By default the name length
    // counts the closing zero, so "v" gives 2. A caller's own length is written as it is, even
    // when it is negative or does not fit the name.
    const std::int32_t fields[5] = {type, rows, columns, imaginary,
                                    nameBytes.value_or(static_cast<std::int32_t>(name.size() + 1))};
    std::string s(reinterpret_cast<const char*>(fields), sizeof fields);
    return s + name + (nameBytes ? std::string() : std::string(1, '\0'));
}

std::string Doubles(const std::vector<double>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

// Runs on the shared reference channel fixture, with a host that answers the chooser and the
// import dialog from its fields. Tests set m_host.chosen and m_host.edit before a load, and both
// stay in force for later loads until they are changed.
class ReferenceMatFileTest : public korvel::test::ReferenceChannelFixture
{
protected:
    void SetUp() override
    {
        ReferenceChannelFixture::SetUp();
        // Set after the base class has done its own setup. Tests that leave the import fields
        // alone count on 16-bit codes.
        m_host.masterBits = 16;
    }
    static std::string Fixture(const std::string& name)
    {
        return (fs::path(KORVEL_TEST_FIXTURES_DIR) / "mat" / name).string();
    }
    // The code of a volts value in the +-10 V range at 16 bits, by the reader's formula.
    static std::uint32_t VoltsCode(double v)
    {
        // The upper limit is applied in volts and the lower one on the code. 2.5 V gives 2.5 *
        // 65535.5 / 20 + 32767.5 = 40959.4, cut to 40959; 12 V is limited to 10 V, gives 65535.25
        // and is held at 65535; -12 V gives a negative code and becomes 0.
        const double code = std::min(v, 10.0) * 65535.5 / 20.0 + 32767.5;
        return code <= 0 ? 0 : code >= 65535 ? 65535 : static_cast<std::uint32_t>(code);
    }
    static std::uint32_t SingleCode(float v)
    {
        // The limit is taken between floats, so the value is compared before it is widened. The
        // product with 65535.5 is then a double, as in VoltsCode.
        const float x = 10.0f;
        const double code = 65535.5 * std::min(v, x) / (2 * x) + 32767.5;
        return code <= 0 ? 0 : code >= 65535 ? 65535 : static_cast<std::uint32_t>(code);
    }
    // Stored parameters of a 16-bit waveform in the +-10 V range.
    void StoreParameters(std::uint32_t samplesPerRecord, int recordIndex = 0)
    {
        // Writes to the first channel's block in the process-wide configuration and then has the
        // channel read it again. Changing the block without the reload would leave the channel's
        // own parameters to chance.
        CReferenceChannelConfig& c = CConfig::Instance().ReferenceChannels[0];
        c.HaveFileParams = true;
        c.BitsPerSample = 16;
        c.BytesPerSample = 2;
        c.SamplesPerRecord = samplesPerRecord;
        // Differs on purpose from the 1e6 that the import dialog is offered, so a test can tell
        // from the rate whether stored parameters were used.
        c.SamplesPerSecond = 2e6;
        c.FileInputRangeId = kRange10V;
        c.FileProbeAttenuation = 1.0;
        c.RecordIndex = recordIndex;
        // A failed ASSERT returns from this helper and not from the calling test, which goes on
        // with the failure recorded.
        ASSERT_TRUE(m_channel.ReloadFileParameters());
    }
    static bool Contains(const std::vector<std::string>& lines, const std::string& start)
    {
        // Compares the start of a line, so an expected text may stop before a part that varies,
        // and a bare number such as "[602]" matches any line that carries it.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.starts_with(start); });
    }
};

TEST_F(ReferenceMatFileTest, Level5FilesListAndLoadAlikeInEveryForm)
{
    // In file order, because the host's choice below is an index into this list: 0 is "wave", 1
    // "column", 2 "codes", 3 "long64", 4 "single" and 5 "short".
    const std::vector<CRecordInfo> expected = {
        {"wave", "miDOUBLE", "[1, 1000]"},  {"column", "miDOUBLE", "[1000, 1]"},
        {"codes", "miINT16", "[1, 4096]"},  {"long64", "miINT64", "[1, 32]"},
        {"single", "miSINGLE", "[1, 100]"}, {"short", "miDOUBLE", "[1, 15]"},
    };
    const std::vector<double> wave = Wave(1000);
    for (const char* file : {"plain5.mat", "compressed5.mat", "bigendian5.mat"}) {
        SCOPED_TRACE(file);
        const std::string path = Fixture(file);
        std::vector<CRecordInfo> listed;
        ASSERT_TRUE(m_channel.LoadMat5File(path, listed, nullptr, false));
        ASSERT_EQ(listed.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(listed[i].name, expected[i].name);
            EXPECT_EQ(listed[i].type, expected[i].type);
            EXPECT_EQ(listed[i].size, expected[i].size);
        }

        // The row and the column vector: 2.5 V, -2.5 V and 12 V limited to 10 V.
        for (const int index : {0, 1}) {
            m_host.chosen = index;
            // The host adds an entry for each dialog, so the list is emptied to let the size check
            // below prove that exactly one was shown for this load.
            m_host.presets.clear();
            ASSERT_TRUE(m_channel.Load(path, true));
            EXPECT_EQ(m_host.listed.size(), expected.size());
            ASSERT_EQ(m_host.presets.size(), 1u);
            const ReferenceImportFields& p = m_host.presets[0];
            EXPECT_EQ(p.mask, 505u);
            EXPECT_EQ(p.bits, 16u);
            EXPECT_EQ(p.bytes, 2u);
            EXPECT_EQ(p.count, 1000u);
            EXPECT_EQ(p.samplesPerRecord, 1000u);
            EXPECT_EQ(p.samplesPerSecond, 1e6);
            EXPECT_EQ(p.preTrigger, 4u);
            EXPECT_EQ(p.first, 0u);
            EXPECT_TRUE(p.haveInputRange);
            EXPECT_EQ(p.inputRange, kRange10V);
            EXPECT_EQ(p.probe, 1.0);
            ASSERT_EQ(m_channel.SampleCount(), 1000u);
            // 2.5 V is 40959.4 and -2.5 V is 24575.6 before the fraction is cut off. The other two
            // are 12 V and -12 V, held at the ends of the code range.
            EXPECT_EQ(Codes(4), (std::vector<std::uint32_t>{40959, 24575, 65535, 0}));
            for (std::uint32_t i = 4; i < 1000; i += 97)
                EXPECT_EQ(m_channel.CodeAt(i), VoltsCode(wave[i])) << i;
            // A successful load stores the chosen entry, which a later load without asking goes
            // back to.
            EXPECT_EQ(CConfig::Instance().ReferenceChannels[0].RecordIndex, index);
        }

        // Integer codes as they are: 12-bit codes in 16-bit words, the low bits of 64-bit values.
        m_host.chosen = 2;
        m_host.edit = [](ReferenceImportFields& f) { f.bits = 12, f.bytes = 2; };
        ASSERT_TRUE(m_channel.Load(path, true));
        EXPECT_EQ(m_channel.BitsPerSample(), 12u);
        ASSERT_EQ(m_channel.SampleCount(), 4096u);
        EXPECT_EQ(m_channel.CodeAt(0), 0u);
        EXPECT_EQ(m_channel.CodeAt(4095), 4095u);
        EXPECT_EQ(m_channel.CodeAt(1234), 1234u);
        // Without this the 12-bit setting would carry over to the 64-bit and single arrays, whose
        // expected codes are for 16 bits.
        m_host.edit = nullptr;
        m_host.chosen = 3;
        ASSERT_TRUE(m_channel.Load(path, true));
        ASSERT_EQ(m_channel.SampleCount(), 32u);
        for (std::uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(m_channel.CodeAt(i), (1000u * i) & 0xFFFF) << i;
        // Singles are limited in single precision.
        m_host.chosen = 4;
        ASSERT_TRUE(m_channel.Load(path, true));
        ASSERT_EQ(m_channel.SampleCount(), 100u);
        for (std::uint32_t i = 0; i < 100; ++i)
            EXPECT_EQ(m_channel.CodeAt(i), SingleCode(static_cast<float>(wave[i]))) << i;

        // 15 values list but do not load; the block keeps the last good load.
        m_host.chosen = 5;
        LogCapture log;
        EXPECT_FALSE(m_channel.Load(path, true));
        EXPECT_FALSE(m_channel.IsLoaded());
        EXPECT_TRUE(log.Has("[619] Invalid matrix number of columns 15"));
        EXPECT_TRUE(log.Lines().back().starts_with("[598] Open file '" + path + "' failed -- "));
        // The 100 samples belong to the load of "single" just before, so the refused array has not
        // overwritten the stored count.
        EXPECT_EQ(CConfig::Instance().ReferenceChannels[0].SampleCount, 100u);
        m_host.chosen = 0;
    }
}

TEST_F(ReferenceMatFileTest, Level5RefusalsLogTheirLineAndTheSummary)
{
    const Mat5 le;
    const Mat5 be{true};
    const std::string vector = le.Values(Wave(100));
    // Each case spoils one part of a file that would otherwise be accepted, so the expected line
    // can be tied to that part.
    struct Case
    {
        const char* name;
        std::string file;
        bool list; // the listing pass fails, else the load of "v"
        const char* line;
    };
    // The replace calls patch one 4-byte field of a matrix with a small name. Offset 28 is the
    // byte count of the dimensions: 12 bytes at 4 each make three of them. Offset 8 is the type of
    // the flags element. Offset 40 is the packed word of the name, where 0x00010002 keeps the
    // length 1 and changes the type to 2.
    const std::vector<Case> cases = {
        {"10 x 10", le.Header() + le.Matrix("v", 10, 10, 9, vector), true,
         "[611] Unsupported array size 10 x 10"},
        {"complex", le.Header() + le.Matrix("v", 1, 100, 9, vector, 6 | 0x0800), true,
         "[607] Complex arrays not supported "},
        {"65-byte name", le.Header() + le.Matrix(std::string(65, 'n'), 1, 100, 9, vector), true,
         "[622] Invalid array name length 65 bytes maximum 64"},
        {"cell", le.Header() + le.Matrix("v", 1, 1, 14, le.Matrix("", 1, 100, 9, vector), 1), true,
         "[618] Unsupported array data type 14"},
        {"three dimensions", le.Header() + le.Matrix("v", 1, 100, 9, vector).replace(28, 4, le.Put(12u)),
         true, "[610] Unsupported array dimensions 3"},
        {"flags type", le.Header() + le.Matrix("v", 1, 100, 9, vector).replace(8, 4, le.Put(5u)), true,
         "[604] Invalid array flags data type 5 expected 6"},
        {"name type", le.Header() + le.Matrix("v", 1, 100, 9, vector).replace(40, 4, le.Put(0x00010002u)),
         true, "[614] Invalid array name data type 2 expected 1"},
        {"endian", le.Header(0x0100, "XY"), true, "[591] Invalid file header endian indicator 0x5958"},
        {"version", le.Header(0x0200) + le.Matrix("v", 1, 100, 9, vector), true,
         "[592] Invalid file header version 0200 expected 0100"},
        {"no arrays", le.Header() + le.Element(9, vector), true, "[597] Uncompressed data 800 bytes"},
        {"15 values", le.Header() + le.Matrix("v", 1, 15, 9, le.Values(Wave(15))), false,
         "[619] Invalid matrix number of columns 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("bad.mat", c.file);
        // Fresh for each case, so nothing listed by an earlier file is left in it.
        std::vector<CRecordInfo> listed;
        const std::string name = "v";
        LogCapture log;
        EXPECT_FALSE(m_channel.LoadMat5File(path, listed, c.list ? nullptr : &name, true));
        EXPECT_FALSE(m_channel.IsLoaded());
        const std::vector<std::string> lines = log.Lines();
        // Stops the test here when nothing was logged, since front() and back() below need at
        // least one line.
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(Contains(lines, c.line)) << lines.front();
        EXPECT_TRUE(lines.back().starts_with("[598] Open file '" + path + "' failed -- ")) << lines.back();
    }
    // The version field is read in the file's order: big-endian 0x0100 is accepted.
    std::vector<CRecordInfo> listed;
    // In this file the version is stored as the bytes 01 00, which a little-endian read would take
    // for 0x0001 and refuse.
    ASSERT_TRUE(
        m_channel.LoadMat5File(Write("be.mat", be.Header() + be.Matrix("v", 100, 1, 9, be.Values(Wave(100)))),
                               listed, nullptr, false));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].size, "[100, 1]");

    // Loading passes over what does not match or load, and without file parameters nothing loads.
    const std::string two =
        le.Header() + le.Matrix("v", 1, 15, 9, le.Values(Wave(15))) + le.Matrix("v", 1, 100, 9, vector);
    const std::string path = Write("two.mat", two);
    const std::string v = "v";
    {
        LogCapture log;
        EXPECT_FALSE(m_channel.LoadMat5File(path, listed, &v, false));
        EXPECT_TRUE(log.Has("[620] Can't open MATLAB samples without file parameters"));
    }
    // Room for exactly the 100 values of the second "v". The first one has 15 and is passed over,
    // although its name matches too.
    StoreParameters(100);
    ASSERT_TRUE(m_channel.LoadMat5File(path, listed, &v, false));
    EXPECT_EQ(m_channel.SampleCount(), 100u);
    EXPECT_EQ(m_channel.CodeAt(0), 40959u);
    // The rate comes from the stored parameters, as no dialog takes part in this call.
    EXPECT_EQ(m_channel.SamplesPerSecond(), 2e6);
    // Values no code can stand for are held to the code range, NaN at 0, as doubles and singles.
    std::vector<double> odd(20, 0.0);
    odd[0] = std::nan("");
    odd[1] = HUGE_VAL;
    odd[2] = -HUGE_VAL;
    odd[3] = 1e300;
    odd[4] = -1e300;
    std::vector<float> oddSingles(20, 0.0f);
    oddSingles[0] = std::nanf("");
    oddSingles[1] = HUGE_VALF;
    oddSingles[2] = -HUGE_VALF;
    oddSingles[3] = std::numeric_limits<float>::max();
    oddSingles[4] = -std::numeric_limits<float>::max();
    for (const std::string& file :
         {le.Matrix("v", 1, 20, 9, le.Values(odd)), le.Matrix("v", 1, 20, 7, le.Values(oddSingles))}) {
        ASSERT_TRUE(m_channel.LoadMat5File(Write("odd.mat", le.Header() + file), listed, &v, false));
        EXPECT_EQ(Codes(6), (std::vector<std::uint32_t>{0, 65535, 0, 65535, 0, 32767}));
    }
    // Stored parameters that cannot hold the array are refused.
    StoreParameters(99);
    LogCapture log;
    EXPECT_FALSE(m_channel.LoadMat5File(path, listed, &v, false));
    EXPECT_TRUE(log.Has("[620] Can't open MATLAB samples without file parameters"));
}

TEST_F(ReferenceMatFileTest, Level5CraftedCountsAreRefusedBeforeAnythingLargeIsAllocated)
{
    const Mat5 le;
    const std::string vector = le.Values(Wave(100));
    // 856 bytes: an 8-byte tag, 48 bytes up to the first value and 800 bytes of values. The sizes
    // in the cases below are worked out from this.
    const std::string matrix = le.Matrix("v", 1, 100, 9, vector);
    // Inner tag of a compressed matrix that claims bytes, followed by the true body.
    auto claiming = [&](std::uint32_t bytes, std::size_t keep) {
        // The body starts after the 8-byte outer tag, which is replaced by the claimed one. substr
        // stops at the end of the string, so passing the full matrix size as keep gives the whole
        // body of 848 bytes.
        return le.Compressed(le.Tag(14, bytes) + matrix.substr(8, keep));
    };
    struct Case
    {
        const char* name;
        std::string file;
        std::vector<const char*> lines;
    };
    // 0xFFFFFFF9 rounded up to a multiple of 8 is 2^32, which is 0 in 32 bits, hence "Read 0
    // bytes". Keeping 856 - 8 - 400 = 448 bytes leaves the 48 before the values and 400 of the
    // 800. The numbers after "--" are zlib's: 1 is the end of the stream, -5 no more input, and 0
    // means the output filled up first, as when the tag says 840 for a body of 848.
    const std::vector<Case> cases = {
        {"uncompressed count 0xFFFFFFF9",
         le.Header() + le.Tag(14, 0xFFFFFFF9u) + std::string(64, '\0'),
         {"[596] Read 0 bytes uncompressed data failed"}},
        {"uncompressed count past the end",
         le.Header() + le.Tag(9, 1 << 30) + std::string(64, '\0'),
         {"[596] Read 1073741824 bytes uncompressed data failed"}},
        {"compressed count past the end",
         le.Header() + le.Tag(15, 0xFFFFFFF0u) + le.Deflate(matrix),
         {"[594] Read 4294967280 bytes compressed data failed"}},
        {"inner count above any array",
         le.Header() + claiming(0xFFFFFFF0u, matrix.size()),
         {"[601] Allocate 4294967280 bytes for uncompressed buffer failed"}},
        {"inner count of 1 GiB, half the values given",
         le.Header() + claiming(1u << 30, matrix.size() - 8 - 400),
         {"[602] Unable to decompress tag -- 1", "[617] Insufficient data in buffer 400 bytes expected 800"}},
        {"a cut stream",
         le.Header() + le.Wrap(le.Deflate(matrix).substr(0, 200)),
         {"[602] Unable to decompress tag -- -5", "[617] Insufficient data in buffer "}},
        {"a stream with more than its tag",
         le.Header() +
             le.Compressed(le.Tag(14, static_cast<std::uint32_t>(matrix.size() - 16)) + matrix.substr(8)),
         {"[602] Unable to decompress tag -- 0", "[617] Insufficient data in buffer "}},
        {"not a stream", le.Header() + le.Wrap(std::string(100, 'x')), {}},
        {"a tag cut short",
         le.Header() + le.Wrap(le.Deflate(matrix.substr(0, 5))),
         {"[600] Unable to decompress tag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("crafted.mat", c.file);
        LogCapture log;
#ifdef KORVEL_ALLOCATION_HOOK
        // Tracking covers the load alone; the strings built by the test and the file it writes
        // would otherwise count as well.
        g_largestAllocation = 0;
        g_trackAllocations = true;
#endif
        EXPECT_FALSE(m_channel.Load(path, true));
#ifdef KORVEL_ALLOCATION_HOOK
        g_trackAllocations = false;
        // 1 MiB is far above what these small files need and far below the 1 GiB and 4 GiB that
        // their counts claim.
        EXPECT_LT(g_largestAllocation, 1u << 20);
#endif
        EXPECT_FALSE(m_channel.IsLoaded());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        for (const char* line : c.lines)
            EXPECT_TRUE(Contains(lines, line)) << line << " / " << lines.front();
        EXPECT_TRUE(lines.back().starts_with("[598] Open file '" + path + "' failed -- ")) << lines.back();
    }
    // The loading pass alone, as a stored choice runs it: a cut stream fails when its values
    // run out, and one whose real part claims 2^27 doubles fails before storage for them is had.
    {
        std::string huge = le.Matrix("v", 1, 100, 9, vector);
        // The count of the real part sits at 52, behind its type at 48. The outer count has to
        // grow with it, to 2^30 plus the 48 bytes before the values, or the two would contradict
        // each other and the file could be refused for that instead.
        huge.replace(48 + 4, 4, le.Put<std::uint32_t>(8u << 27)); // the real part's byte count
        huge.replace(4, 4, le.Put<std::uint32_t>((8u << 27) + 48));
        struct Load
        {
            const char* name;
            std::string file;
        };
        const std::vector<Load> loads = {
            {"a cut stream", le.Header() + le.Wrap(le.Deflate(matrix).substr(0, 200))},
            {"2^27 doubles claimed", le.Header() + le.Compressed(huge)},
        };
        StoreParameters(1u << 27);
        const std::string v = "v";
        for (const Load& l : loads) {
            SCOPED_TRACE(l.name);
            std::vector<CRecordInfo> listed;
            LogCapture log;
#ifdef KORVEL_ALLOCATION_HOOK
            g_largestAllocation = 0;
            g_trackAllocations = true;
#endif
            EXPECT_FALSE(m_channel.LoadMat5File(Write("cut.mat", l.file), listed, &v, false));
#ifdef KORVEL_ALLOCATION_HOOK
            g_trackAllocations = false;
            EXPECT_LT(g_largestAllocation, 1u << 20);
#endif
            EXPECT_FALSE(m_channel.IsLoaded());
            EXPECT_TRUE(Contains(log.Lines(), "[617] Insufficient data in buffer ")) << log.Lines().front();
            EXPECT_TRUE(log.Lines().back().starts_with("[598] Open file '"));
        }
    }
    // Parsing stays within the inflated bytes: the same matrix, whole, loads from a tag that is
    // larger than its stream.
    const std::string path =
        Write("ok.mat", le.Header() + claiming(1u << 30, matrix.size()) + le.Compressed(matrix));
    LogCapture log;
#ifdef KORVEL_ALLOCATION_HOOK
    g_largestAllocation = 0;
    g_trackAllocations = true;
#endif
    ASSERT_TRUE(m_channel.Load(path, true)) << log.Lines().front();
#ifdef KORVEL_ALLOCATION_HOOK
    g_trackAllocations = false;
    // Also guards the upper limits above: a hook that recorded nothing would leave 0 and pass them
    // all. 100 samples of 2 bytes are the least the reader has to store.
    EXPECT_GE(g_largestAllocation, 100u * 2); // the hook sees the reader's buffers
#endif
    EXPECT_EQ(m_channel.CodeAt(0), 40959u);
#ifndef KORVEL_ALLOCATION_HOOK
    std::cout << "allocation sizes not checked: a sanitizer's allocator is in use\n";
#endif
}

TEST_F(ReferenceMatFileTest, LongCompressedVectorsGiveThePlainCodes)
{
    // Longer than the buffer the values inflate through, in both byte orders.
    const std::uint32_t n = 300001;
    std::vector<double> volts(n);
    std::vector<float> singles(n);
    std::vector<std::int16_t> ints(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The sine goes beyond +-10 V, so limiting is covered too, and the small step that repeats
        // every 7 samples makes a shifted or repeated stretch show up as different codes.
        volts[i] = 11.0 * std::sin(i * 0.001) + (i % 7) * 1e-3;
        singles[i] = static_cast<float>(volts[i]);
        // Wraps round the 16-bit range many times. The last one is 300000 * 31 = 9300000, which
        // leaves 59424 modulo 65536: negative as a 16-bit integer, but 59424 as a code.
        ints[i] = static_cast<std::int16_t>(i * 31);
    }
    StoreParameters(n);
    const std::string v = "v";
    for (const bool bigEndian : {false, true}) {
        const Mat5 m{bigEndian};
        for (const auto& [type, data] : {std::pair<std::uint32_t, std::string>{9, m.Values(volts)},
                                         {7, m.Values(singles)},
                                         {3, m.Values(ints)}}) {
            SCOPED_TRACE(std::to_string(type) + (bigEndian ? " big-endian" : ""));
            const std::string matrix = m.Matrix("v", static_cast<std::int32_t>(n), 1, type, data);
            std::vector<CRecordInfo> listed;
            // The uncompressed file goes first and its codes serve as the reference for the packed
            // one. Both hold the same matrix bytes, so a difference can come only from the way
            // they are read.
            ASSERT_TRUE(m_channel.LoadMat5File(Write("plain.mat", m.Header() + matrix), listed, &v, false));
            const std::vector<std::uint32_t> plain = Codes();
            ASSERT_EQ(plain.size(), n);
            LogCapture log;
            ASSERT_TRUE(m_channel.LoadMat5File(Write("packed.mat", m.Header() + m.Compressed(matrix)), listed,
                                               &v, false));
            // The streamed front() is evaluated only when the check fails, and then there is a
            // first line to print.
            EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
            EXPECT_EQ(Codes(), plain);
            // Two loads that agree could still be wrong alike, so the last sample is compared with
            // the formula, or with the integer itself, as well.
            EXPECT_EQ(m_channel.CodeAt(n - 1), type == 9   ? VoltsCode(volts[n - 1])
                                               : type == 7 ? SingleCode(singles[n - 1])
                                                           : static_cast<std::uint16_t>(ints[n - 1]));
        }
    }
}

TEST_F(ReferenceMatFileTest, Level4FilesListTheirMatricesAndLoadOneByName)
{
    const std::string path = Fixture("level4.mat");
    std::vector<CRecordInfo> listed;
    ASSERT_TRUE(m_channel.LoadMat4File(path, listed, nullptr, false));
    // The positions are used as choices below: 1 is "Y", 2 "I32", 3 "F", 4 "U16" and 5 "U8".
    const std::vector<CRecordInfo> expected = {
        {"T", "miDOUBLE", "[1, 1000]"}, {"Y", "miDOUBLE", "[1, 1000]"}, {"I32", "miINT32", "[1, 32]"},
        {"F", "miSINGLE", "[1, 20]"},   {"U16", "miUINT16", "[1, 20]"}, {"U8", "miUINT8", "[1, 20]"},
    };
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].type, expected[i].type);
        EXPECT_EQ(listed[i].size, expected[i].size);
    }
    // The second of two 1 x 1000 vectors, past the first by its data size.
    m_host.chosen = 1;
    // The dialog is offered no input range for this file, as haveInputRange shows below, so the
    // test supplies one. Without it the volts have no scale to be turned into codes.
    m_host.edit = [](ReferenceImportFields& f) { f.inputRange = kRange10V; };
    ASSERT_TRUE(m_channel.Load(path, true));
    ASSERT_EQ(m_host.presets.size(), 1u);
    EXPECT_EQ(m_host.presets[0].mask, 505u);
    EXPECT_EQ(m_host.presets[0].count, 1000u);
    EXPECT_EQ(m_host.presets[0].preTrigger, 4u);
    EXPECT_FALSE(m_host.presets[0].haveInputRange);
    const std::vector<double> wave = Wave(1000);
    EXPECT_EQ(Codes(4), (std::vector<std::uint32_t>{40959, 24575, 65535, 0}));
    for (std::uint32_t i = 4; i < 1000; i += 61)
        EXPECT_EQ(m_channel.CodeAt(i), VoltsCode(wave[i])) << i;

    struct Load
    {
        int index;
        std::uint32_t bits;
        std::vector<std::uint32_t> first3;
    };
    // Integers are cut to the sample size and not scaled: 1000 is kept whole in 16 bits and
    // becomes 1000 & 0xFF = 232 in 8. Singles are scaled like volts, so the third one, 12 V, ends
    // at 65535.
    const std::vector<Load> loads = {
        {2, 16, {1000, 1001, 1002}},                     // the low 16 bits of 32-bit integers
        {2, 8, {1000 & 0xFF, 1001 & 0xFF, 1002 & 0xFF}}, // cut to one byte
        {3, 16, {SingleCode(2.5f), SingleCode(-2.5f), 65535}},
        {4, 16, {60000, 60001, 60002}},
        {5, 8, {200, 201, 202}},
    };
    for (const Load& l : loads) {
        SCOPED_TRACE(l.index);
        m_host.chosen = l.index;
        m_host.edit = [&](ReferenceImportFields& f) {
            f.inputRange = kRange10V;
            f.bits = l.bits;
            // Rounds up to whole bytes: 8 bits give 1 and 16 bits give 2.
            f.bytes = (l.bits + 7) / 8;
        };
        ASSERT_TRUE(m_channel.Load(path, true));
        EXPECT_EQ(m_channel.BytesPerSample(), (l.bits + 7) / 8);
        EXPECT_EQ(Codes(3), l.first3);
    }
    // 32-bit integers carry their index in the high half.
    m_host.chosen = 2;
    // Replaces the function left by the loop, which would still set 8 bits from its last entry.
    m_host.edit = [](ReferenceImportFields& f) { f.inputRange = kRange10V; };
    ASSERT_TRUE(m_channel.Load(path, true));
    EXPECT_EQ(m_channel.CodeAt(31), 1031u);

    // A complex matrix before a real vector: both listed with their sizes.
    listed.clear();
    ASSERT_TRUE(m_channel.LoadMat4File(Fixture("complex4.mat"), listed, nullptr, false));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Z");
    EXPECT_EQ(listed[0].size, "[2, 3]");
    EXPECT_EQ(listed[1].name, "V");
    EXPECT_EQ(listed[1].type, "miINT16");
    EXPECT_EQ(listed[1].size, "[1, 20]");

    // A name the file does not hold.
    const std::string missing = "nothing";
    // With usable parameters in place, the absent name is what makes the load fail.
    StoreParameters(1000);
    LogCapture log;
    EXPECT_FALSE(m_channel.LoadMat4File(path, listed, &missing, false));
    EXPECT_TRUE(log.Has("[582] Array nothing not found in " + path));
    EXPECT_TRUE(log.Lines().back().starts_with("[590] Open file '" + path + "' failed -- "));
}

TEST_F(ReferenceMatFileTest, Level4RefusesBadHeadersWithoutLoopingOrLargeAllocations)
{
    const std::string data = Doubles(Wave(20));
    struct Case
    {
        const char* name;
        std::string file;
        bool load; // the load of "v", else the listing
        const char* line;
    };
    // The type number is read by its decimal digits: thousands for the machine, hundreds zero,
    // tens for the precision and units for the kind of matrix. So 5000 is machine 5 and 60 is
    // precision 6. Two rows, 15 columns and an imaginary part are refused by the load, while
    // negative sizes fail the listing already. Sample numbers count from 0: 41 bytes hold ten
    // whole singles, so number 10 is the first that cannot be read.
    const std::vector<Case> cases = {
        {"big-endian", Mat4Header(1000, 1, 20, 0, "v") + data, false,
         "[571] Unsupported matrix header 1000 machine 1"},
        {"machine 5", Mat4Header(5000, 1, 20, 0, "v") + data, false,
         "[572] Invalid matrix header 5000 machine 5"},
        {"negative type", Mat4Header(-1, 1, 20, 0, "v") + data, false, "[570] Invalid matrix header -1 type"},
        {"an O digit", Mat4Header(100, 1, 20, 0, "v") + data, false, "[570] Invalid matrix header 100 type"},
        {"precision 6", Mat4Header(60, 1, 20, 0, "v") + data, false,
         "[573] Invalid matrix header 60 precision 6"},
        {"text", Mat4Header(1, 1, 20, 0, "v") + data, false, "[574] Unsupported matrix header 1 type 1"},
        {"type 3", Mat4Header(3, 1, 20, 0, "v") + data, false, "[575] Invalid matrix header 3 type 3"},
        {"negative rows", Mat4Header(0, -1, 20, 0, "v") + data, false,
         "[576] Unsupported matrix number of rows -1"},
        {"negative columns", Mat4Header(0, 1, -20, 0, "v") + data, false,
         "[577] Invalid matrix number of columns -20"},
        {"two rows", Mat4Header(0, 2, 20, 0, "v") + data + data, true,
         "[576] Unsupported matrix number of rows 2"},
        {"15 columns", Mat4Header(0, 1, 15, 0, "v") + data, true,
         "[577] Invalid matrix number of columns 15"},
        {"imaginary", Mat4Header(0, 1, 20, 1, "v") + data + data, true,
         "[578] Imaginary matrix data not supported"},
        {"a name cut short", Mat4Header(0, 1, 20, 0, "", 8) + "ab", false, "[580] read 8 bytes failed -- "},
        // Samples the file does not hold fail before a buffer of 2^27 samples is had.
        {"2^27 columns, 20 given", Mat4Header(0, 1, 1 << 27, 0, "v") + data, true,
         "[585] Read double sample 20 of 134217728 failed"},
        {"singles cut short", Mat4Header(10, 1, 100, 0, "v") + std::string(41, '\0'), true,
         "[586] Read float sample 10 of 100 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("bad4.mat", c.file);
        std::vector<CRecordInfo> listed;
        const std::string v = "v";
        // Enough for the largest column count in the cases, so the short file is what stops that
        // load. It runs before the log and allocation checks start and does not show up in them.
        StoreParameters(1 << 27);
        LogCapture log;
#ifdef KORVEL_ALLOCATION_HOOK
        g_largestAllocation = 0;
        g_trackAllocations = true;
#endif
        EXPECT_FALSE(m_channel.LoadMat4File(path, listed, c.load ? &v : nullptr, false));
#ifdef KORVEL_ALLOCATION_HOOK
        g_trackAllocations = false;
        EXPECT_LT(g_largestAllocation, 1u << 20);
#endif
        EXPECT_FALSE(m_channel.IsLoaded());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(Contains(lines, c.line)) << lines.front();
        EXPECT_TRUE(lines.back().starts_with("[590] Open file '" + path + "' failed -- ")) << lines.back();
    }
    // Name lengths outside 1..64 refuse the file with the summary alone.
    for (const std::int32_t bytes : {0, -1, -100, 65}) {
        SCOPED_TRACE(bytes);
        std::vector<CRecordInfo> listed;
        LogCapture log;
        EXPECT_FALSE(m_channel.LoadMat4File(Write("name.mat", Mat4Header(0, 1, 20, 0, "", bytes) + data),
                                            listed, nullptr, false));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Lines()[0].starts_with("[590] Open file '"));
    }
    // A name without its zero ends at its length; a skip past the end of the file ends the listing.
    std::vector<CRecordInfo> listed;
    // The second header claims (2^31 - 1) squared doubles with an imaginary part, about 2^66
    // bytes, which does not fit in 64 bits. The skip must not wrap to a position inside the file,
    // where the listing could go round again. The entry itself is still listed.
    ASSERT_TRUE(
        m_channel.LoadMat4File(Write("noend.mat", Mat4Header(0, 1, 20, 0, "abc", 3) + data +
                                                      Mat4Header(0, 0x7FFFFFFF, 0x7FFFFFFF, 1, "big") + data),
                               listed, nullptr, false));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "abc");
    EXPECT_EQ(listed[1].size, "[2147483647, 2147483647]");
}

TEST_F(ReferenceMatFileTest, LoadRoutesByTheMarkerAndFollowsTheChooser)
{
    const Mat5 le;
    // "MATLAB" first goes to the level-5 reader even when the rest is corrupt; anything else, and
    // a file that does not open, to the level-4 reader.
    struct Route
    {
        const char* name;
        std::string file;
        const char* summary;
    };
    // The number of the summary line shows which reader took the file: 598 for level 5 and 590 for
    // level 4. The marker is case-sensitive and six bytes are enough for it. An empty file has no
    // matrix to list, so its load fails without a line, which the null summary stands for.
    const std::vector<Route> routes = {
        {"MATLAB", "MATLAB" + std::string(200, 'x'), "[598] Open file '"},
        {"MATLAB, 6 bytes", "MATLAB", "[598] Open file '"},
        {"matlab", "matlab" + std::string(200, 'x'), "[590] Open file '"},
        {"empty", "", nullptr},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        EXPECT_FALSE(m_channel.Load(Write("route.MAT", r.file), true));
        if (r.summary) {
            ASSERT_FALSE(log.Lines().empty());
            EXPECT_TRUE(log.Lines().back().starts_with(r.summary)) << log.Lines().back();
        } else {
            EXPECT_TRUE(log.Lines().empty()); // nothing listed: no array to load
        }
    }
    {
        LogCapture log;
        EXPECT_FALSE(m_channel.Load((m_home.Root() / "missing.mat").string(), true));
        EXPECT_TRUE(log.Lines().back().starts_with("[590] Open file '")) << log.Lines().back();
    }

    // The chooser cancelled: true, nothing loaded, the stored choice kept.
    const std::string path = Fixture("plain5.mat");
    // A completed load first, so that 1 is the stored choice and the check after the cancelled one
    // has something to compare with.
    m_host.chosen = 1;
    ASSERT_TRUE(m_channel.Load(path, true));
    // A negative index is the host's way of saying that no array was picked.
    m_host.chosen = -1;
    EXPECT_TRUE(m_channel.Load(path, true));
    EXPECT_TRUE(m_channel.IsCancelled());
    EXPECT_FALSE(m_channel.IsLoaded());
    EXPECT_EQ(CConfig::Instance().ReferenceChannels[0].RecordIndex, 1);
    // The import dialog cancelled.
    m_host.chosen = 0;
    m_host.cancel = true;
    EXPECT_TRUE(m_channel.Load(path, true));
    EXPECT_TRUE(m_channel.IsCancelled());
    EXPECT_FALSE(m_channel.IsLoaded());
    // Has to be undone, or it would still apply to any later load that shows the dialog.
    m_host.cancel = false;

    // Without asking: the stored entry and parameters, as at the next start.
    m_host.presets.clear();
    StoreParameters(1000, 1);
    ASSERT_TRUE(m_channel.Load(path, false));
    EXPECT_TRUE(m_host.presets.empty());
    EXPECT_EQ(m_channel.SampleCount(), 1000u);
    EXPECT_EQ(m_channel.CodeAt(0), 40959u);
    EXPECT_EQ(m_channel.SamplesPerSecond(), 2e6);
    // An entry outside the list: false without a message.
    StoreParameters(1000, 6);
    LogCapture log;
    EXPECT_FALSE(m_channel.Load(path, false));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(m_channel.IsLoaded());
}

TEST_F(ReferenceMatFileTest, ScipyFilesListAndLoadWithTheCodesNumpyDerives)
{
    // Where Python or one of the two packages is absent the test passes without checking anything,
    // and the printed line is the one sign of it.
    if (!korvel::test::HavePython("numpy,scipy.io")) {
        std::cout << "scipy files skipped: /usr/bin/python3 with numpy and scipy is not installed\n";
        return;
    }
    const fs::path dir = m_home.Root();
    const std::string d = dir.string() + "/";
    // Volts in and beyond +-10 V, and 12-bit codes; the expected codes by the readers' formula
    // at 16 bits in the +-10 V range (full 65535.5, mid 32767.5).
    const std::string script =
        "import numpy as np, scipy.io as sio\n"
        "rng = np.random.default_rng(7)\n"
        "v = rng.uniform(-12, 12, 3000)\n"
        "c = rng.integers(0, 4096, 500).astype(np.int16)\n"
        "codes = np.clip(np.trunc(np.minimum(v, 10.0) * 65535.5 / 20.0 + 32767.5), 0, 65535)\n"
        "codes.astype('<u2').tofile('" +
        d +
        "volts.codes')\n"
        "c.astype('<u2').tofile('" +
        d +
        "ints.codes')\n"
        "for name, kw in [('v5', {}), ('v5z', {'do_compression': True}), ('v4', {'format': '4', 'oned_as': "
        "'row'})]:\n"
        "    sio.savemat('" +
        d + "' + name + '.mat', {'volts': v, 'ints': c}, **{'oned_as': 'column', **kw})\n";
    ASSERT_EQ(korvel::test::RunPythonScript(dir, script), 0);
    const std::string volts = korvel::test::ReadFileBytes(dir / "volts.codes");
    const std::string ints = korvel::test::ReadFileBytes(dir / "ints.codes");
    // Counts the samples that differ and checks the sum once, so a wrong scale gives one failure
    // and not thousands. The ASSERT on the length leaves the lambda before the loop can read past
    // the expected bytes.
    auto expect = [&](const std::string& codes) {
        const std::size_t n = codes.size() / 2;
        ASSERT_EQ(m_channel.SampleCount(), n);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t w;
            std::memcpy(&w, codes.data() + 2 * i, 2);
            wrong += m_channel.CodeAt(static_cast<std::uint32_t>(i)) != w;
        }
        EXPECT_EQ(wrong, 0u);
    };
    // Set for all three files, because a level-4 file gives the dialog no input range. The integer
    // array keeps its codes whatever the range is.
    m_host.edit = [](ReferenceImportFields& f) { f.inputRange = kRange10V; };
    for (const char* name : {"v5", "v5z", "v4"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / (std::string(name) + ".mat")).string();
        m_host.chosen = 0;
        LogCapture log;
        ASSERT_TRUE(m_channel.Load(path, true)) << (log.Lines().empty() ? "" : log.Lines().front());
        ASSERT_EQ(m_host.listed.size(), 2u);
        const bool level4 = std::string(name) == "v4";
        EXPECT_EQ(m_host.listed[0].name, "volts");
        EXPECT_EQ(m_host.listed[0].type, "miDOUBLE");
        EXPECT_EQ(m_host.listed[0].size, level4 ? "[1, 3000]" : "[3000, 1]");
        EXPECT_EQ(m_host.listed[1].name, "ints");
        EXPECT_EQ(m_host.listed[1].type, "miINT16");
        EXPECT_EQ(m_host.listed[1].size, level4 ? "[1, 500]" : "[500, 1]");
        expect(volts);
        m_host.chosen = 1;
        ASSERT_TRUE(m_channel.Load(path, true));
        expect(ints);
        // The log has been open since before the first load, so this covers both arrays: no stream
        // written by scipy may lead to a message about decompressing.
        EXPECT_FALSE(Contains(log.Lines(), "[602]"));
    }
}

} // namespace
