// The MATLAB readers of reference waveforms: level-4 files (the program's own ".mat" exports, a
// run of little-endian matrices) and level-5 files (tagged data elements in either byte order,
// plain or zlib-compressed). Each runs twice under LoadMatFile: once to list the file's arrays
// for the array chooser, once to load the chosen one. Only real vectors load. Every count and
// position from a file is taken in 64 bits and checked against what the file, or the inflated
// element, holds before anything is allocated for it.
#include "analysis/ReferenceChannel.h"

#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceImportChecks.h"
#include "analysis/SampleCodes.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "platform/Format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <zlib.h>

namespace {

using reference_import::ClampCode;
using reference_import::RangeWithinEpsilon;

constexpr std::uint32_t kMinSamples = 16;
constexpr std::uint32_t kMaxNameBytes = 64;

// Level-5 data types.
enum : std::uint32_t
{
    miINT8 = 1,
    miUINT8 = 2,
    miINT16 = 3,
    miUINT16 = 4,
    miINT32 = 5,
    miUINT32 = 6,
    miSINGLE = 7,
    miDOUBLE = 9,
    miINT64 = 12,
    miUINT64 = 13,
    miMATRIX = 14,
    miCOMPRESSED = 15,
};
constexpr std::uint32_t kComplexFlag = 0x0800;
constexpr std::size_t kMat5HeaderBytes = 128;
// The largest element worth inflating: a vector of the longest record of 8-byte values and the
// sub-elements before it (flags, dimensions, a 64-byte name, the real part's tag).
constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{CReferenceChannel::kMaxRecordLength} * 8 + 128;
// Level-4 samples are read through a buffer of this size.
constexpr std::size_t kReadBlockBytes = 1 << 16;

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The error of a failed read: the system's, or no data for a file that ended.
int ReadError(std::FILE* f)
{
    return std::ferror(f) && errno ? errno : ENODATA;
}

std::uint64_t FileSize(std::FILE* f)
{
    struct stat st
    {
    };
    return ::fstat(::fileno(f), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The bytes left from the current position.
std::uint64_t Remaining(std::FILE* f, std::uint64_t size)
{
    const off_t at = ::ftello(f);
    return at >= 0 && static_cast<std::uint64_t>(at) < size ? size - static_cast<std::uint64_t>(at) : 0;
}

template <class T> T ReadValue(const std::uint8_t* p, bool swap)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (sizeof(T) == 1) {
        T v;
        std::memcpy(&v, p, 1);
        return v;
    } else {
        using U = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                     std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        U u;
        std::memcpy(&u, p, sizeof u);
        if (swap) {
            if constexpr (sizeof(T) == 2)
                u = __builtin_bswap16(u);
            else if constexpr (sizeof(T) == 4)
                u = __builtin_bswap32(u);
            else
                u = __builtin_bswap64(u);
        }
        T v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
}

std::uint32_t Load32(const std::uint8_t* p, bool swap)
{
    return ReadValue<std::uint32_t>(p, swap);
}

const char* Mat5TypeName(std::uint32_t type)
{
    switch (type) {
    case miINT8:
        return "miINT8";
    case miUINT8:
        return "miUINT8";
    case miINT16:
        return "miINT16";
    case miUINT16:
        return "miUINT16";
    case miINT32:
        return "miINT32";
    case miUINT32:
        return "miUINT32";
    case miSINGLE:
        return "miSINGLE";
    case miDOUBLE:
        return "miDOUBLE";
    case miINT64:
        return "miINT64";
    case miUINT64:
        return "miUINT64";
    default:
        return nullptr;
    }
}

std::uint32_t Mat5ElementSize(std::uint32_t type)
{
    switch (type) {
    case miINT8:
    case miUINT8:
        return 1;
    case miINT16:
    case miUINT16:
        return 2;
    case miINT32:
    case miUINT32:
    case miSINGLE:
        return 4;
    case miDOUBLE:
    case miINT64:
    case miUINT64:
        return 8;
    default:
        return 0;
    }
}

// Level-4 precisions (the P digit of the type): the class text and the element size.
struct Mat4Precision
{
    const char* name;
    std::uint32_t size;
    std::uint32_t mat5Type; // the level-5 type that converts the same way
};
constexpr Mat4Precision kMat4Precisions[6] = {
    {"miDOUBLE", 8, miDOUBLE}, {"miSINGLE", 4, miSINGLE}, {"miINT32", 4, miINT32},
    {"miINT16", 2, miINT16},   {"miUINT16", 2, miUINT16}, {"miUINT8", 1, miUINT8},
};

// How values become codes: volts scaled over the range's span P, integers taken as they are.
struct CodeScale
{
    double half; // P / 2
    double span; // P
    double full; // full-scale code
    double mid;  // mid-scale code
    std::uint32_t bits;
    std::uint32_t bytes;
    std::uint32_t intMask; // integers are cut to this before they are stored (level 4's 32-bit: 16 bits)
};

// Converts n values of the type from src into codes from index at on.
template <class T, bool Swap, std::uint32_t Bytes>
void ConvertAs(const std::uint8_t* src, std::uint32_t n, const CodeScale& s, std::uint8_t* out,
               std::uint32_t at)
{
    out += std::size_t{at} * Bytes;
    if constexpr (std::is_same_v<T, double>) {
        const double half = s.half, full = s.full, span = s.span, mid = s.mid;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double v = ReadValue<double>(src + 8 * std::size_t{i}, Swap);
            StoreCode(out, Bytes, i, ClampCode(std::min(v, half) * full / span + mid, s.bits));
        }
    } else if constexpr (std::is_same_v<T, float>) {
        const auto x = static_cast<float>(s.half);
        const double full = s.full, mid = s.mid;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float v = std::min(ReadValue<float>(src + 4 * std::size_t{i}, Swap), x);
            StoreCode(out, Bytes, i, ClampCode(full * v / (2 * x) + mid, s.bits));
        }
    } else {
        const std::uint32_t mask = s.intMask;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Integers are codes as their unsigned bits read: -1 of miINT8 is the byte 0xFF.
            const auto v = static_cast<std::uint64_t>(
                ReadValue<std::make_unsigned_t<T>>(src + sizeof(T) * std::size_t{i}, Swap));
            StoreCode(out, Bytes, i, static_cast<std::uint32_t>(v) & mask);
        }
    }
}

// Converts n values of the type from src into codes from index at on; the byte order and the
// sample width are fixed per loop.
template <class T>
void ConvertValues(const std::uint8_t* src, std::uint32_t n, bool swap, const CodeScale& s, std::uint8_t* out,
                   std::uint32_t at)
{
    if (swap)
        s.bytes == 1 ? ConvertAs<T, true, 1>(src, n, s, out, at) : ConvertAs<T, true, 2>(src, n, s, out, at);
    else
        s.bytes == 1 ? ConvertAs<T, false, 1>(src, n, s, out, at)
                     : ConvertAs<T, false, 2>(src, n, s, out, at);
}

void ConvertMat5(std::uint32_t type, const std::uint8_t* src, std::uint32_t n, bool swap, const CodeScale& s,
                 std::uint8_t* out, std::uint32_t at)
{
    switch (type) {
    case miINT8:
        ConvertValues<std::int8_t>(src, n, swap, s, out, at);
        break;
    case miUINT8:
        ConvertValues<std::uint8_t>(src, n, swap, s, out, at);
        break;
    case miINT16:
        ConvertValues<std::int16_t>(src, n, swap, s, out, at);
        break;
    case miUINT16:
        ConvertValues<std::uint16_t>(src, n, swap, s, out, at);
        break;
    case miINT32:
        ConvertValues<std::int32_t>(src, n, swap, s, out, at);
        break;
    case miUINT32:
        ConvertValues<std::uint32_t>(src, n, swap, s, out, at);
        break;
    case miSINGLE:
        ConvertValues<float>(src, n, swap, s, out, at);
        break;
    case miDOUBLE:
        ConvertValues<double>(src, n, swap, s, out, at);
        break;
    case miINT64:
        ConvertValues<std::int64_t>(src, n, swap, s, out, at);
        break;
    case miUINT64:
        ConvertValues<std::uint64_t>(src, n, swap, s, out, at);
        break;
    default:
        break;
    }
}

// A sub-element tag of a matrix: normal (8 bytes, data after it) or small (type and count in
// the first word, up to 4 data bytes in the second).
struct SubTag
{
    std::uint32_t type = 0;
    std::uint64_t bytes = 0;
    std::uint64_t header = 8; // where its data starts, from the tag
    bool small = false;
};

} // namespace

struct CReferenceChannel::MatFile
{
    enum class Params
    {
        Taken,
        Cancelled,
        Refused,
    };

    // The acquisition parameters of a vector of count values: from the import dialog when the
    // load asks, else the stored ones; count stays the vector's length either way.
    static Params Take(CReferenceChannel& c, bool askUser, std::uint32_t count, bool presetRange,
                       const char* noParameters)
    {
        IReferenceReaderHost* host = GetReferenceReaderHost();
        ReferenceImportFields f;
        if (askUser && host) {
            f.bits = static_cast<std::uint32_t>(std::max(host->GetMasterBitsPerSample(), 0));
            f.bytes = (f.bits + 7) / 8;
            f.samplesPerRecord = f.count = count;
            f.samplesPerSecond = host->GetCurrentSampleRate();
            f.preTrigger = host->GetCurrentPreTrigger();
            f.first = 0;
            f.probe = 1.0;
            f.haveInputRange = presetRange && RangeWithinEpsilon(20.0, f.inputRange);
            f.mask = 505;
            if (!host->RunImportDialog(f)) {
                c.FreeLocked();
                c.m_cancelled = 1;
                return Params::Cancelled;
            }
        } else {
            if (!c.m_haveFileParams) {
                LogPrintf(noParameters);
                return Params::Refused;
            }
            f = c.StoredFields();
        }
        f.count = count;
        if (!c.TakeFields(f)) {
            LogPrintf(noParameters);
            return Params::Refused;
        }
        return Params::Taken;
    }

    static CodeScale Scale(const CReferenceChannel& c, std::uint32_t intMask)
    {
        return CodeScale{c.m_rangeVolts / 2.0, c.m_rangeVolts,     c.m_fullScale, c.m_midScale,
                         c.m_bitsPerSample,    c.m_bytesPerSample, intMask};
    }

    // The sample storage for the parameters taken; false when it cannot be had (logged).
    static bool Allocate(CReferenceChannel& c, const char* allocFailed)
    {
        c.SetScale();
        c.UpdateRange();
        return c.AllocateSamples(false, allocFailed);
    }

    class StreamElement;
    // One miMATRIX element, whole in memory or as it inflates.
    template <class Element>
    static bool ParseMatrix(CReferenceChannel& c, Element& element, bool swap,
                            std::vector<CRecordInfo>& arrays, const std::string* name, bool askUser);
};

bool CReferenceChannel::LoadMatFile(const std::string& path, bool askUser)
{
    bool level5 = false;
    if (FilePtr f{std::fopen(path.c_str(), "rb")}) {
        char magic[6] = {};
        level5 = std::fread(magic, 1, sizeof magic, f.get()) == sizeof magic &&
                 std::memcmp(magic, "MATLAB", sizeof magic) == 0;
    }
    auto pass = [&](std::vector<CRecordInfo>& arrays, const std::string* name) {
        return level5 ? LoadMat5File(path, arrays, name, askUser) : LoadMat4File(path, arrays, name, askUser);
    };
    std::vector<CRecordInfo> arrays;
    if (!pass(arrays, nullptr))
        return false;
    IReferenceReaderHost* host = GetReferenceReaderHost();
    if (askUser && host) {
        int index = -1;
        if (!host->ChooseArray(arrays, index) || index < 0) {
            FreeLocked();
            m_cancelled = 1;
            return true;
        }
        if (m_config)
            m_config->RecordIndex = index;
    }
    const int index = m_config ? m_config->RecordIndex : 0;
    if (index < 0 || static_cast<std::size_t>(index) >= arrays.size()) {
        FreeLocked();
        return false;
    }
    std::vector<CRecordInfo> unused;
    return pass(unused, &arrays[static_cast<std::size_t>(index)].name);
}

bool CReferenceChannel::LoadMat4File(const std::string& path, std::vector<CRecordInfo>& arrays,
                                     const std::string* name, bool askUser)
{
    int error = EINVAL;
    auto fail = [&] {
        LogPrintf("[590] Open file '%s' failed -- %s", path, ErrorText(static_cast<std::uint32_t>(error)));
        FreeLocked();
        return false;
    };
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = errno;
        return fail();
    }
    std::FILE* f = file.get();
    const std::uint64_t size = FileSize(f);
    for (;;) {
        std::uint8_t head[20];
        if (std::fread(head, 1, sizeof head, f) != sizeof head) {
            if (std::ferror(f)) {
                error = ReadError(f);
                return fail();
            }
            break; // the end of the file
        }
        const auto type = ReadValue<std::int32_t>(head, false);
        const auto rows = ReadValue<std::int32_t>(head + 4, false);
        const auto columns = ReadValue<std::int32_t>(head + 8, false);
        const auto imaginary = ReadValue<std::int32_t>(head + 12, false);
        const auto nameBytes = ReadValue<std::int32_t>(head + 16, false);

        const int machine = type / 1000;
        const int order = type / 100 % 10;
        const int precision = type / 10 % 10;
        const int kind = type % 10;
        if (type < 0 || order != 0) {
            LogPrintf("[570] Invalid matrix header %d type", type);
            return fail();
        }
        if (machine != 0) {
            LogPrintf(machine <= 4 ? "[571] Unsupported matrix header %d machine %d"
                                   : "[572] Invalid matrix header %d machine %d",
                      type, machine);
            return fail();
        }
        if (precision > 5) {
            LogPrintf("[573] Invalid matrix header %d precision %d", type, precision);
            return fail();
        }
        if (kind != 0) {
            LogPrintf(kind <= 2 ? "[574] Unsupported matrix header %d type %d"
                                : "[575] Invalid matrix header %d type %d",
                      type, kind);
            return fail();
        }
        // Negative sizes would skip backwards, so no listing would end.
        if (rows < 0 || (name && rows != 1)) {
            LogPrintf("[576] Unsupported matrix number of rows %d", rows);
            return fail();
        }
        if (columns < 0 || (name && (columns < static_cast<std::int32_t>(kMinSamples) ||
                                     static_cast<std::uint32_t>(columns) > kMaxRecordLength))) {
            LogPrintf("[577] Invalid matrix number of columns %d", columns);
            return fail();
        }
        if (name && imaginary != 0) {
            LogPrintf("[578] Imaginary matrix data not supported");
            return fail();
        }
        if (nameBytes <= 0 || nameBytes > static_cast<std::int32_t>(kMaxNameBytes))
            return fail();
        char nameText[kMaxNameBytes];
        if (std::fread(nameText, 1, static_cast<std::size_t>(nameBytes), f) !=
            static_cast<std::size_t>(nameBytes)) {
            error = ReadError(f);
            LogPrintf("[580] read %d bytes failed -- %s", nameBytes,
                      ErrorText(static_cast<std::uint32_t>(error)));
            return fail();
        }
        // The name ends at its zero, or at its length when it has none.
        const std::string matrixName(nameText, strnlen(nameText, static_cast<std::size_t>(nameBytes)));
        const Mat4Precision& p = kMat4Precisions[precision];
        if (!name)
            arrays.push_back({matrixName, p.name, platform::Format("[%d, %d]", rows, columns)});

        const std::uint64_t elements = std::uint64_t{static_cast<std::uint32_t>(rows)} *
                                       static_cast<std::uint32_t>(columns) * (imaginary != 0 ? 2 : 1);
        if (!name || *name != matrixName) {
            // A skip past the end of the file ends it as the next header would.
            if (elements > Remaining(f, size) / p.size)
                break;
            if (::fseeko(f, static_cast<off_t>(elements * p.size), SEEK_CUR) != 0) {
                error = errno;
                LogPrintf("[581] fseek failed -- %s", ErrorText(static_cast<std::uint32_t>(error)));
                return fail();
            }
            continue;
        }

        const auto count = static_cast<std::uint32_t>(columns);
        const MatFile::Params got = MatFile::Take(*this, askUser, count, false,
                                                  "[583] Can't open MATLAB samples without file parameters");
        if (got == MatFile::Params::Cancelled)
            return true;
        if (got == MatFile::Params::Refused)
            return fail();
        static constexpr const char* kReadFailed[6] = {
            "[585] Read double sample %u of %u failed", "[586] Read float sample %u of %u failed",
            "[587] Read UINT sample %u of %u failed",   "[588] Read UINT16 sample %u of %u failed",
            "[588] Read UINT16 sample %u of %u failed", "[589] Read UINT8 sample %u of %u failed",
        };
        // Samples the file does not hold fail as their read would, before the buffer is had.
        const std::uint64_t held = Remaining(f, size) / p.size;
        if (held < count) {
            error = ENODATA;
            LogPrintf(kReadFailed[precision], static_cast<std::uint32_t>(held), count);
            return fail();
        }
        if (!MatFile::Allocate(*this, "[584] Alloc reference buffer %u bytes failed"))
            return fail();
        const CodeScale scale = MatFile::Scale(*this, p.mat5Type == miINT32 ? 0xFFFFu : 0xFFFFFFFFu);
        std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kReadBlockBytes]);
        if (!block) {
            LogPrintf("[584] Alloc reference buffer %u bytes failed",
                      static_cast<std::uint32_t>(kReadBlockBytes));
            return fail();
        }
        const std::uint32_t perBlock = static_cast<std::uint32_t>(kReadBlockBytes / p.size);
        for (std::uint32_t at = 0; at < count;) {
            const std::uint32_t want = std::min(perBlock, count - at);
            const std::size_t read = std::fread(block.get(), p.size, want, f);
            ConvertMat5(p.mat5Type, block.get(), static_cast<std::uint32_t>(read), false, scale, m_samples,
                        at);
            if (read != want) {
                error = ReadError(f);
                LogPrintf(kReadFailed[precision], at + static_cast<std::uint32_t>(read), count);
                return fail();
            }
            at += want;
        }
        return true;
    }
    if (name) {
        LogPrintf("[582] Array %s not found in %s", *name, path);
        error = ENOENT;
        return fail();
    }
    return true;
}

// A miCOMPRESSED element inflated piece by piece, so that its data can be converted, or counted,
// through a small buffer instead of one as large as the element.
class CReferenceChannel::Mat5Stream
{
public:
    Mat5Stream() = default;
    Mat5Stream(const Mat5Stream&) = delete;
    Mat5Stream& operator=(const Mat5Stream&) = delete;
    ~Mat5Stream()
    {
        if (m_open)
            inflateEnd(&m_z);
    }
    int Open(const std::uint8_t* in, std::uint64_t n)
    {
        m_in = in;
        m_n = n;
        const int r = inflateInit(&m_z);
        m_open = r == Z_OK;
        return r;
    }
    // Up to len bytes into dst; fewer when the stream ends, breaks or has no input left.
    std::uint64_t Read(std::uint8_t* dst, std::uint64_t len)
    {
        std::uint64_t produced = 0;
        while (produced < len && m_result == Z_OK) {
            // zlib counts in 32 bits; longer spans go in pieces.
            if (m_z.avail_in == 0 && m_fed < m_n) {
                const std::uint64_t piece =
                    std::min<std::uint64_t>(m_n - m_fed, std::numeric_limits<uInt>::max());
                m_z.next_in = const_cast<Bytef*>(m_in + m_fed);
                m_z.avail_in = static_cast<uInt>(piece);
                m_fed += piece;
            }
            const std::uint64_t room =
                std::min<std::uint64_t>(len - produced, std::numeric_limits<uInt>::max());
            m_z.next_out = dst + produced;
            m_z.avail_out = static_cast<uInt>(room);
            const int r = inflate(&m_z, Z_NO_FLUSH);
            produced += room - m_z.avail_out;
            if (r != Z_OK)
                m_result = r;
            else if (m_z.avail_out != 0 && m_z.avail_in == 0 && m_fed == m_n)
                break; // the input is used up before the stream's end
        }
        return produced;
    }
    // Inflates and drops up to len bytes; the count produced. Pieces of the window's size or
    // more spare zlib copying every byte into its window.
    std::uint64_t Skip(std::uint64_t len)
    {
        constexpr std::size_t kScratch = 256 << 10;
        if (!m_scratch)
            m_scratch.reset(new (std::nothrow) std::uint8_t[kScratch]);
        std::uint8_t small[4096];
        std::uint8_t* scratch = m_scratch ? m_scratch.get() : small;
        const std::size_t room = m_scratch ? kScratch : sizeof small;
        std::uint64_t produced = 0;
        while (produced < len) {
            const std::uint64_t want = std::min<std::uint64_t>(len - produced, room);
            const std::uint64_t got = Read(scratch, want);
            produced += got;
            if (got < want)
                break;
        }
        return produced;
    }
    // Whether the stream ends here with no byte more: false, and the result that stopped it.
    bool EndsHere(int& result)
    {
        if (m_result == Z_OK) {
            std::uint8_t extra = 0;
            if (Read(&extra, 1) != 0) {
                result = Z_OK; // more data than the tag says
                return false;
            }
        }
        result = m_result;
        return m_result == Z_STREAM_END;
    }
    // The most the compressed input left could still inflate to (deflate gives at most 1032:1).
    std::uint64_t MostLeft() const
    {
        const std::uint64_t left = m_n - m_fed + m_z.avail_in;
        return 1040 * (left + 8);
    }
    int Result() const { return m_result; }

private:
    z_stream m_z{};
    const std::uint8_t* m_in = nullptr;
    std::uint64_t m_n = 0;
    std::uint64_t m_fed = 0;
    int m_result = Z_OK;
    bool m_open = false;
    std::unique_ptr<std::uint8_t[]> m_scratch;
};

namespace {

// The sub-elements before the real part fit in these bytes: flags 16, dimensions 16, a name of
// up to 64 bytes with its tag, the real part's tag.
constexpr std::uint64_t kMat5HeadBytes = 256;
// Compressed data is converted through a buffer of this size.
constexpr std::size_t kInflateChunkBytes = 256 << 10;

// An element read whole into memory.
class BufferElement
{
public:
    BufferElement(const std::uint8_t* data, std::uint64_t n) : m_data(data), m_n(n) {}
    static bool Streamed() { return false; }
    const std::uint8_t* Head() const { return m_data; }
    std::uint64_t HeadBytes() const { return m_n; }
    std::uint64_t Total() { return m_n; }
    bool MayHold(std::uint64_t end) { return end <= m_n; }
    // Converts count values of the type from offset at; false (with the bytes there) when short.
    bool Convert(std::uint32_t type, std::uint64_t at, std::uint32_t count, std::uint32_t size, bool swap,
                 const CodeScale& scale, std::uint8_t* out, std::uint64_t& have)
    {
        have = m_n;
        if (at + std::uint64_t{count} * size > m_n)
            return false;
        ConvertMat5(type, m_data + at, count, swap, scale, out, 0);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_n;
};

} // namespace

// An element as it inflates: its first bytes at once (enough for the sub-elements before the
// real part), the rest counted or converted as it comes.
class CReferenceChannel::MatFile::StreamElement
{
public:
    StreamElement(Mat5Stream& s, std::uint64_t tagBytes) : m_s(s), m_tagBytes(tagBytes)
    {
        m_head = m_s.Read(m_headBytes, std::min(tagBytes, kMat5HeadBytes));
        if (m_head < std::min(tagBytes, kMat5HeadBytes))
            Finish(); // cut within the head: reported before its parts are
    }
    static bool Streamed() { return true; }
    const std::uint8_t* Head() const { return m_headBytes; }
    std::uint64_t HeadBytes() const { return m_head; }
    // Every byte of the element, inflated and counted.
    std::uint64_t Total()
    {
        if (!m_finished) {
            m_done += m_s.Skip(m_tagBytes - m_head - m_done);
            Finish();
        }
        return m_head + m_done;
    }
    // Whether the element could hold end bytes without inflating them first.
    bool MayHold(std::uint64_t end)
    {
        return end <= m_tagBytes && (end <= m_head || (!m_finished && end - m_head <= m_s.MostLeft()));
    }
    bool Convert(std::uint32_t type, std::uint64_t at, std::uint32_t count, std::uint32_t size, bool swap,
                 const CodeScale& scale, std::uint8_t* out, std::uint64_t& have)
    {
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kInflateChunkBytes]);
        if (!buffer) {
            LogPrintf("[601] Allocate %lu bytes for uncompressed buffer failed",
                      static_cast<std::uint32_t>(kInflateChunkBytes));
            have = 0;
            return false;
        }
        const std::uint64_t bytes = std::uint64_t{count} * size;
        // What the head holds of the values, then chunks; a value may straddle two chunks.
        std::uint64_t held = std::min(m_head - std::min(at, m_head), bytes);
        std::memcpy(buffer.get(), m_headBytes + std::min(at, m_head), held);
        std::uint64_t taken = held; // bytes of the values inflated so far
        std::uint32_t done = 0;
        for (;;) {
            const auto whole = static_cast<std::uint32_t>(held / size);
            ConvertMat5(type, buffer.get(), whole, swap, scale, out, done);
            done += whole;
            held -= std::uint64_t{whole} * size;
            std::memmove(buffer.get(), buffer.get() + std::uint64_t{whole} * size, held);
            if (done == count)
                break;
            const std::uint64_t want = std::min<std::uint64_t>(kInflateChunkBytes - held, bytes - taken);
            const std::uint64_t got = m_s.Read(buffer.get() + held, want);
            held += got;
            taken += got;
            m_done += got;
            if (got < want) {
                Finish();
                have = m_head + m_done;
                return false;
            }
        }
        Total(); // the rest of the element, so that a stream that does not end with it is reported
        have = m_head + m_done;
        return true;
    }

private:
    void Finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        int result = Z_OK;
        if (!m_s.EndsHere(result) || m_head + m_done != m_tagBytes)
            LogPrintf("[602] Unable to decompress tag -- %d", result);
    }

    Mat5Stream& m_s;
    std::uint64_t m_tagBytes;
    std::uint8_t m_headBytes[kMat5HeadBytes];
    std::uint64_t m_head = 0;
    std::uint64_t m_done = 0; // bytes inflated after the head
    bool m_finished = false;
};

bool CReferenceChannel::InflateMat5Element(Mat5Tag& tag, const std::uint8_t* compressed, std::uint64_t n,
                                           bool swap, Mat5Stream& stream)
{
    const int r = stream.Open(compressed, n);
    if (r != Z_OK) {
        LogPrintf("[599] Error inflateInit returned %d", r);
        return false;
    }
    std::uint8_t head[8];
    const std::uint64_t got = stream.Read(head, sizeof head);
    const int result = stream.Result();
    if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR)
        return false;
    if (got < sizeof head) {
        LogPrintf("[600] Unable to decompress tag");
        return false;
    }
    tag.type = Load32(head, swap);
    tag.bytes = Load32(head + 4, swap);
    // Whatever the tag says, the element inflates piece by piece; one beyond the largest
    // loadable array is not worth inflating.
    if (tag.bytes > kMaxInflatedBytes) {
        LogPrintf("[601] Allocate %lu bytes for uncompressed buffer failed", tag.bytes);
        return false;
    }
    return true;
}

bool CReferenceChannel::ParseMat5Matrix(const std::uint8_t* data, std::uint64_t n, bool swap,
                                        std::vector<CRecordInfo>& arrays, const std::string* name,
                                        bool askUser)
{
    BufferElement element(data, n);
    return MatFile::ParseMatrix(*this, element, swap, arrays, name, askUser);
}

template <class Element>
bool CReferenceChannel::MatFile::ParseMatrix(CReferenceChannel& c, Element& element, bool swap,
                                             std::vector<CRecordInfo>& arrays, const std::string* name,
                                             bool askUser)
{
    const std::uint8_t* data = element.Head();
    const std::uint64_t n = element.HeadBytes();
    std::uint64_t at = 0;
    auto need = [&](std::uint64_t bytes, const char* line) {
        if (n - at >= bytes)
            return true;
        LogPrintf(line, static_cast<unsigned long>(n - at), static_cast<unsigned long>(bytes));
        return false;
    };
    // A normal or small sub-element tag at the position.
    auto subTag = [&](SubTag& t, const char* short4, const char* short8) {
        if (!need(4, short4))
            return false;
        const std::uint32_t word = Load32(data + at, swap);
        if ((word & 0xFFFF) != 0 && (word >> 16) != 0) {
            t.type = word & 0xFFFF;
            t.bytes = word >> 16;
            t.small = true;
            t.header = 4;
            return true;
        }
        if (!need(8, short8))
            return false;
        t.type = word;
        t.bytes = Load32(data + at + 4, swap);
        t.small = false;
        t.header = 8;
        return true;
    };

    // Array flags.
    if (!need(8, "[603] Insufficient data in buffer %lu bytes expected %lu"))
        return false;
    const std::uint32_t flagsType = Load32(data + at, swap);
    const std::uint32_t flagsBytes = Load32(data + at + 4, swap);
    if (flagsType != miUINT32) {
        LogPrintf("[604] Invalid array flags data type %lu expected %lu", flagsType, miUINT32);
        return false;
    }
    if (flagsBytes != 8) {
        LogPrintf("[605] Invalid array flags number of bytes %lu expected %lu", flagsBytes, 8u);
        return false;
    }
    at += 8;
    if (!need(8, "[606] Insufficient data in buffer %lu bytes expected %lu"))
        return false;
    if (Load32(data + at, swap) & kComplexFlag) {
        LogPrintf("[607] Complex arrays not supported ");
        return false;
    }
    at += 8;

    // Dimensions: two, one of them 1.
    if (!need(8, "[608] Insufficient data in buffer %lu bytes expected %lu"))
        return false;
    const std::uint32_t dimsType = Load32(data + at, swap);
    const std::uint32_t dimsBytes = Load32(data + at + 4, swap);
    if (dimsType != miINT32) {
        LogPrintf("[609] Invalid dimensions array data type %lu expected %lu", dimsType, miINT32);
        return false;
    }
    if (dimsBytes != 8) {
        LogPrintf("[610] Unsupported array dimensions %lu", dimsBytes / 4);
        return false;
    }
    at += 8;
    if (!need(8, "[608] Insufficient data in buffer %lu bytes expected %lu"))
        return false;
    const std::uint32_t dim0 = Load32(data + at, swap);
    const std::uint32_t dim1 = Load32(data + at + 4, swap);
    if (dim0 != 1 && dim1 != 1) {
        LogPrintf("[611] Unsupported array size %lu x %lu", dim0, dim1);
        return false;
    }
    at += 8;

    // Name: bytes as they stand, compared as bytes.
    SubTag t;
    if (!subTag(t, "[612] Insufficient data in buffer %lu bytes expected %lu",
                "[613] Insufficient data in buffer %lu bytes expected %lu"))
        return false;
    if (t.type != miINT8) {
        LogPrintf("[614] Invalid array name data type %lu expected %lu", t.type, miINT8);
        return false;
    }
    if (t.bytes > kMaxNameBytes) {
        LogPrintf("[622] Invalid array name length %lu bytes maximum %lu",
                  static_cast<unsigned long>(t.bytes), static_cast<unsigned long>(kMaxNameBytes));
        return false;
    }
    if (!need(t.header + t.bytes, "[613] Insufficient data in buffer %lu bytes expected %lu"))
        return false;
    const std::string arrayName(reinterpret_cast<const char*>(data + at + t.header),
                                static_cast<std::size_t>(t.bytes));
    // The next sub-element starts at the next multiple of 8.
    at = std::min(n, at + (t.small ? 8 : (t.header + t.bytes + 7) / 8 * 8));

    // Real part.
    if (!subTag(t, "[615] Insufficient data in buffer %lu bytes expected %lu",
                "[616] Insufficient data in buffer %lu bytes expected %lu"))
        return false;
    at += t.header;
    // A compressed array of another name is passed over without inflating its values.
    if (name && *name != arrayName && element.Streamed())
        return false;
    // Listing counts every byte; loading trusts what the element may still hold until its
    // values come (a count beyond that fails before any storage is had).
    const std::uint64_t end = at + t.bytes;
    if (name ? !element.MayHold(end) && element.Total() < end : element.Total() < end) {
        LogPrintf("[617] Insufficient data in buffer %lu bytes expected %lu",
                  static_cast<unsigned long>(element.Total() - std::min(at, element.Total())),
                  static_cast<unsigned long>(t.bytes));
        return false;
    }
    const std::uint32_t size = Mat5ElementSize(t.type);
    if (size == 0) {
        LogPrintf("[618] Unsupported array data type %lu", t.type);
        return false;
    }
    if (!name) {
        arrays.push_back({arrayName, Mat5TypeName(t.type), platform::Format("[%lu, %lu]", dim0, dim1)});
        return true;
    }
    if (*name != arrayName)
        return false;
    const std::uint64_t m = t.bytes / size;
    if (m < kMinSamples || m > kMaxRecordLength) {
        LogPrintf("[619] Invalid matrix number of columns %u", static_cast<std::uint32_t>(m));
        return false;
    }
    const auto count = static_cast<std::uint32_t>(m);
    const Params got =
        Take(c, askUser, count, true, "[620] Can't open MATLAB samples without file parameters");
    if (got == Params::Cancelled)
        return true;
    if (got == Params::Refused)
        return false;
    if (!Allocate(c, "[621] Alloc reference buffer %u bytes failed"))
        return false;
    std::uint64_t have = 0;
    if (!element.Convert(t.type, at, count, size, swap, Scale(c, 0xFFFFFFFFu), c.m_samples, have)) {
        LogPrintf("[617] Insufficient data in buffer %lu bytes expected %lu",
                  static_cast<unsigned long>(have - std::min(at, have)), static_cast<unsigned long>(t.bytes));
        c.FreeLocked();
        return false;
    }
    return true;
}

bool CReferenceChannel::LoadMat5File(const std::string& path, std::vector<CRecordInfo>& arrays,
                                     const std::string* name, bool askUser)
{
    int error = EINVAL;
    auto fail = [&] {
        LogPrintf("[598] Open file '%s' failed -- %s", path, ErrorText(static_cast<std::uint32_t>(error)));
        FreeLocked();
        return false;
    };
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = errno;
        return fail();
    }
    std::FILE* f = file.get();
    const std::uint64_t size = FileSize(f);
    std::uint8_t header[kMat5HeaderBytes];
    if (std::fread(header, 1, sizeof header, f) != sizeof header) {
        error = ReadError(f);
        return fail();
    }
    if (std::memcmp(header, "MATLAB", 6) != 0)
        return fail();
    bool swap = false;
    if (header[126] == 'I' && header[127] == 'M') {
        swap = false;
    } else if (header[126] == 'M' && header[127] == 'I') {
        swap = true;
    } else {
        LogPrintf("[591] Invalid file header endian indicator 0x%04X",
                  ReadValue<std::uint16_t>(header + 126, false));
        return fail();
    }
    const std::uint16_t version = ReadValue<std::uint16_t>(header + 124, swap);
    if (version != 0x0100) {
        LogPrintf("[592] Invalid file header version %04X expected %04X", version, 0x0100);
        return fail();
    }

    bool listed = false;
    bool failed = false;
    bool loaded = false;
    while (!failed && !loaded) {
        std::uint8_t head[8];
        if (std::fread(head, 1, sizeof head, f) != sizeof head)
            break; // the end of the file
        Mat5Tag tag{Load32(head, swap), Load32(head + 4, swap)};
        const std::uint64_t rest = Remaining(f, size);
        bool parsed = false;
        if (tag.type == miCOMPRESSED) {
            // A count beyond the rest of the file is a short read, found before allocating.
            const std::uint64_t bytes = tag.bytes;
            if (bytes > rest) {
                error = ENODATA;
                LogPrintf("[594] Read %lu bytes compressed data failed", tag.bytes);
                return fail();
            }
            std::unique_ptr<std::uint8_t[]> compressed(new (std::nothrow)
                                                           std::uint8_t[std::max<std::uint64_t>(bytes, 1)]);
            if (!compressed) {
                error = ENOMEM;
                LogPrintf("[593] Allocate %lu bytes for compressed buffer failed", tag.bytes);
                return fail();
            }
            if (std::fread(compressed.get(), 1, bytes, f) != bytes) {
                error = ReadError(f);
                LogPrintf("[594] Read %lu bytes compressed data failed", tag.bytes);
                return fail();
            }
            Mat5Stream stream;
            if (!InflateMat5Element(tag, compressed.get(), bytes, swap, stream))
                break;
            if (tag.type != miMATRIX) {
                LogPrintf("[597] Uncompressed data %lu bytes", tag.bytes);
                continue;
            }
            MatFile::StreamElement element(stream, tag.bytes);
            parsed = MatFile::ParseMatrix(*this, element, swap, arrays, name, askUser);
        } else {
            // In 64 bits: a count near 2^32 raised to a multiple of 8 does not wrap to 0.
            const std::uint64_t bytes = (std::uint64_t{tag.bytes} + 7) / 8 * 8;
            if (bytes > rest) {
                error = ENODATA;
                LogPrintf("[596] Read %lu bytes uncompressed data failed", static_cast<unsigned long>(bytes));
                return fail();
            }
            if (tag.type != miMATRIX) {
                LogPrintf("[597] Uncompressed data %lu bytes", tag.bytes);
                if (::fseeko(f, static_cast<off_t>(bytes), SEEK_CUR) != 0) {
                    error = errno;
                    return fail();
                }
                continue;
            }
            std::unique_ptr<std::uint8_t[]> element(new (std::nothrow)
                                                        std::uint8_t[std::max<std::uint64_t>(bytes, 1)]);
            if (!element) {
                error = ENOMEM;
                LogPrintf("[595] Allocate %lu bytes for uncompressed buffer failed",
                          static_cast<unsigned long>(bytes));
                return fail();
            }
            if (std::fread(element.get(), 1, bytes, f) != bytes) {
                error = ReadError(f);
                LogPrintf("[596] Read %lu bytes uncompressed data failed", static_cast<unsigned long>(bytes));
                return fail();
            }
            parsed = ParseMat5Matrix(element.get(), tag.bytes, swap, arrays, name, askUser);
        }
        if (!name) {
            listed = listed || parsed;
            failed = !parsed;
        } else {
            loaded = parsed;
        }
    }
    if (name ? loaded : listed && !failed)
        return true;
    return fail();
}
