#pragma once

#include "core/SimSignalSnapshot.h"
#include "platform/Format.h"
#include "sim/SimErrorTerms.h"

#include <array>
#include <atomic>
#include <cstdint>

class CCaptureBuffer;

// The transfer of a simulated board: fills one capture buffer with the synthesized records of
// its enabled channels, laid out as the buffer's transfer method and flags say. It knows nothing
// of the board object: the board hands it the few facts it needs and where failures go, so that
// it runs, is tested and is measured on its own. One object per transfer, on the capture thread;
// it allocates nothing.
class CSimSynthesizer
{
public:
    static constexpr int kMaxChannels = SimSignalSnapshot::kMaxChannels;
    static constexpr std::uint32_t kAmplitudeCacheEntries = 1000;

    enum class Writer
    {
        AutoDmaMemory,
        AutoDmaFile,
        RecordMemory,
        RecordFile,
        Pixfold,
    };

    // The board's LogBoardError.
    class ErrorSink
    {
    public:
        virtual void BoardError(std::uint32_t returnCode, const char* format,
                                platform::FormatArgList args) = 0;

    protected:
        ~ErrorSink() = default;
    };

    struct Board
    {
        int ChannelCount = 0;
        std::int32_t BoardType = 0;
        std::int32_t TransferMethod = 0;
        double BandwidthCoefficient = 0.0;
        std::uint32_t StartTick = 0; // origin of the record timestamps
        // While the engine is not running, a transfer repeats the amplitudes of the last run.
        bool EngineRunning = true;
        const std::atomic<std::int32_t>* Abort = nullptr;
        // Per channel index, kAmplitudeCacheEntries values or null.
        const std::array<double*, kMaxChannels>* AmplitudeCache = nullptr;
        // Used with DebugFlags 0x8 only: the working calibration values acting on the signal, as
        // a factor on the amplitude and per channel a shift of the offset in half input ranges.
        double CalGainFactor = 1.0;
        std::array<double, kMaxChannels> CalOffsetShift{};
    };

    CSimSynthesizer(const Board& board, const SimSignalSnapshot& snapshot, ErrorSink* errors = nullptr);

    // The writer of the board's transfer method, then CCaptureBuffer::PackSamples.
    bool TransferData(CCaptureBuffer& buffer);
    // One writer, without packing.
    bool Write(Writer writer, CCaptureBuffer& buffer);

    // Timestamp of a record written now: half-rate ticks since the start tick.
    static std::int64_t RecordTimestamp(std::uint32_t now, std::uint32_t startTick, double sampleRate);

    struct Wave;

private:
    struct Layout;

    // Where a record writer puts the samples: the sample memory itself, or chunks made in sample
    // memory and written to their place in the backing file.
    struct MemoryTarget;
    struct FileTarget;
    template <class Target> bool WriteRecords(Writer writer, CCaptureBuffer& buffer, const Layout& layout);
    bool WritePixfold(CCaptureBuffer& buffer, const Layout& layout);
    // False when the channel's record is left alone (no period).
    bool PrepareWave(Writer writer, const CCaptureBuffer& buffer, const Layout& layout, int channel,
                     std::uint32_t record, Wave& wave) const;
    bool Aborted() const;
    void NotFit(std::uint64_t record);
    void Error(std::uint32_t code, const char* format, platform::FormatArgList args);
    template <class... A> void Fail(const char* format, const A&... args)
    {
        const platform::FormatArg packed[sizeof...(A) + 1] = {platform::MakeFormatArg(args)...};
        Error(512, format, platform::FormatArgList{packed, sizeof...(A)});
    }

    const Board& m_board;
    const SimSignalSnapshot& m_signals;
    ErrorSink* m_errors;
    // The test's known errors, read once per transfer.
    const CSimErrorTerms m_terms;
    std::uint32_t m_noiseState;
};
