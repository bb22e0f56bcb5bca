// A compressed MATLAB level-5 vector of 16 M doubles loaded as a reference waveform: the
// loading pass alone and the whole load (listing, then loading), beside zlib inflating the same
// element into a buffer made once. KORVEL_BENCH_DIR names the folder of the file (default: /tmp).

#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/ReferenceChannelConfig.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds one compressed vector, then times three ways of getting its doubles back. TheElement
// makes the plain and the compressed bytes, MatFile wraps the compressed ones in a file, and
// Channel sets up the reader; each does its work once, on first call, and keeps the result for
// later benchmarks. The benchmarks make those calls before their timed loops, so the set-up is not
// measured. All three rates count 8 * kSamples bytes, the doubles alone, and can be compared
// directly.
constexpr std::uint32_t kSamples = 16u << 20;

fs::path Folder()
{
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    return dir && *dir ? fs::path(dir) : fs::temp_directory_path();
}

// Appends the object's bytes in host order, so the layout written here relies on a little-endian
// machine. Callers name T explicitly because its width decides how many bytes go out.
template <class T> void Put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The element as a capture exported in volts would hold it: 12-bit codes of a noisy sine
// times the code step, so the doubles repeat as real exports do.
struct Element
{
    std::string plain;      // the miMATRIX element, tag included
    std::string compressed; // its zlib stream
};

const Element& TheElement()
{
    static const Element e = [] {
        Element x;
        std::string body;
        // Every length word must equal the bytes that follow it: here 8 for the two 32-bit words
        // after it, and 8 again for the two dimensions below.
        Put<std::uint32_t>(body, 6), Put<std::uint32_t>(body, 8), Put<std::uint32_t>(body, 6),
            Put<std::uint32_t>(body, 0);
        Put<std::uint32_t>(body, 5), Put<std::uint32_t>(body, 8), Put<std::int32_t>(body, 1),
            Put<std::int32_t>(body, static_cast<std::int32_t>(kSamples));
        // The short form of a name element: length 1 in the upper half of the word, type 1 in the
        // lower, then four bytes of data. The explicit count of 4 is needed because append would
        // otherwise stop at the first zero of the padding.
        Put<std::uint32_t>(body, 1u << 16 | 1), body.append("w\0\0\0", 4);
        // 8 * 16 Mi is 134217728 bytes, which fits the 32-bit length word; at 512 Mi samples the
        // product would wrap to zero.
        Put<std::uint32_t>(body, 9), Put<std::uint32_t>(body, 8 * kSamples);
        body.reserve(body.size() + 8ull * kSamples);
        std::uint32_t noise = 1;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed start of 1 gives the same data
            // on every run. Only the top three bits are used below, adding 0 to 7 codes.
            noise = noise * 1664525u + 1013904223u;
            // The codes stay between 248 and 3855, inside the 12-bit range. Code 2048 becomes -4 +
            // 2048 * 8 / 4096 = 0 V.
            const int code = static_cast<int>(2048.0 + 1800.0 * std::sin(i * 1e-4) + (noise >> 29));
            Put<double>(body, -4.0 + code * (8.0 / 4096.0));
        }
        // The length in the tag leaves out the tag's own 8 bytes; body holds 48 bytes of headers
        // and name plus the doubles.
        Put<std::uint32_t>(x.plain, 14), Put<std::uint32_t>(x.plain, static_cast<std::uint32_t>(body.size()));
        x.plain += body;
        // n goes in as the capacity, the worst case for this input, and comes back from compress2
        // as the real length, hence the second resize.
        uLongf n = compressBound(static_cast<uLong>(x.plain.size()));
        x.compressed.resize(n);
        compress2(reinterpret_cast<Bytef*>(x.compressed.data()), &n,
                  reinterpret_cast<const Bytef*>(x.plain.data()), static_cast<uLong>(x.plain.size()),
                  Z_DEFAULT_COMPRESSION);
        x.compressed.resize(n);
        return x;
    }();
    return e;
}

const fs::path& MatFile()
{
    static const fs::path path = [] {
        const fs::path p = Folder() / "korvel_bench_reference.mat";
        std::string header = "MATLAB 5.0 MAT-file";
        // Blanks fill the text up to byte 124; the version and the two endian letters complete the
        // fixed 128-byte header.
        header.resize(124, ' ');
        Put<std::uint16_t>(header, 0x0100);
        header += "IM";
        Put<std::uint32_t>(header, 15);
        // This counts the compressed bytes, not the inflated ones, and must match what is written
        // below.
        Put<std::uint32_t>(header, static_cast<std::uint32_t>(TheElement().compressed.size()));
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(header.data(), static_cast<std::streamsize>(header.size()));
        f.write(TheElement().compressed.data(), static_cast<std::streamsize>(TheElement().compressed.size()));
        return p;
    }();
    return path;
}

CReferenceChannel& Channel()
{
    static CReferenceChannel* channel = [] {
        CConfig& c = CConfig::Instance();
        c.DisableMemoryMappedFiles = false;
        c.LimitAllocPerChannel = false;
        CReferenceChannelConfig& r = c.ReferenceChannels[0];
        r.HaveFileParams = true;
        r.BitsPerSample = 16;
        r.BytesPerSample = 2;
        r.SamplesPerRecord = kSamples;
        r.SamplesPerSecond = 1e9;
        r.FileInputRangeId = 15;
        r.FileProbeAttenuation = 1.0;
        r.RecordIndex = 0;
        auto* ch = new CReferenceChannel;
        ch->Init(0);
        return ch;
    }();
    return *channel;
}

void BM_InflateElementAlone(benchmark::State& state)
{
    const Element& e = TheElement();
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[e.plain.size()]);
    // Touches every page before timing starts, so the loop does not pay for the first-touch page
    // faults of new memory.
    std::memset(out.get(), 0, e.plain.size());
    for (auto _ : state) {
        // Zeroed members make zlib use its default allocator. Set-up and inflateEnd are inside the
        // loop, so their cost is measured too.
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.compressed.data()));
        z.avail_in = static_cast<uInt>(e.compressed.size());
        z.next_out = out.get();
        z.avail_out = static_cast<uInt>(e.plain.size());
        // One call is enough because the whole input and room for the whole output are supplied;
        // Z_STREAM_END also means that zlib's checksum matched.
        const int r = inflate(&z, Z_NO_FLUSH);
        inflateEnd(&z);
        if (r != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * kSamples);
}
BENCHMARK(BM_InflateElementAlone)->Unit(benchmark::kMillisecond);

void BM_LoadMat5Array(benchmark::State& state)
{
    const std::string path = MatFile().string();
    CReferenceChannel& channel = Channel();
    const std::string name = "w";
    std::vector<CRecordInfo> unused;
    for (auto _ : state) {
        channel.ReloadFileParameters();
        // The count is checked as well as the result, so a load of another length is reported
        // instead of timed as a success.
        if (!channel.LoadMat5File(path, unused, &name, false) || channel.SampleCount() != kSamples)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(channel.CodeAt(kSamples / 2));
        // Freed within the timed loop, so each pass starts without the previous samples and the
        // release counts towards the time.
        channel.Free();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * kSamples);
}
BENCHMARK(BM_LoadMat5Array)->Unit(benchmark::kMillisecond);

void BM_LoadMatFileListAndLoad(benchmark::State& state)
{
    const std::string path = MatFile().string();
    CReferenceChannel& channel = Channel();
    for (auto _ : state) {
        if (!channel.Load(path, false) || channel.SampleCount() != kSamples)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(channel.CodeAt(kSamples / 2));
        channel.Free();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * kSamples);
}
BENCHMARK(BM_LoadMatFileListAndLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
