// FlexPro text data, MATLAB level-4 and binary FFT data exports of one board channel. Each runs
// the shared block loop of CExportFile; a form only turns a block of codes into bytes.
#include "board/CaptureBuffer.h"

#include "dsp/FFT.h"
#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/CaptureBufferSampleSource.h"
#include "board/SampleReader.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "files/ExportFile.h"
#include "files/ExportForms.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <string>

namespace {

// Gives the name for the FlexPro header, or an empty string when the system or the board does not
// exist. The model name remains if there is no factory to ask.
std::string BoardName(int boardIndex)
{
    CGlobal& global = CGlobal::Instance();
    CBoardSystem* system = global.m_boardSystem.get();
    if (!system || boardIndex < 0 || boardIndex >= CBoardSystem::kMaxBoards)
        return {};
    CBoard* board = system->GetBoard(boardIndex);
    if (!board)
        return {};
    std::string name = board->GetModelName();
    if (CBoardFactory* factory = global.GetBoardFactory(system->IsSimulated() ? 1 : 0))
        factory->GetBoardName(board->GetSystemId(), board->GetBoardId(), name);
    return name;
}

} // namespace

// Writes one line per sample, time with volts for format 2 and time with the code for format 3. As
// in ExportRecord, merged and streamed files are built by repeated calls, and only the call that
// begins the file writes the header.
bool CCaptureBuffer::ExportFlexPro(int boardIndex, int channel, int record, std::uint32_t first,
                                   std::uint32_t last, const std::filesystem::path& path, int format,
                                   const std::int32_t* cancel, bool continuous, int transfer, int transfers,
                                   bool merge, int firstRecord, int records)
{
    const bool append = continuous || merge;
    // Without appending, each call makes a whole file and needs its own header.
    const bool header = append ? record == firstRecord && transfer == 0 : true;
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    // The header states the line count of the finished file, so it is worked out before later
    // calls have written anything. Merging 1000 samples from each of 4 records over 3 transfers
    // gives 12000. The caller must keep the range and both counts the same for all calls, or the
    // stated count will not match.
    std::uint64_t lines = count;
    if (continuous)
        lines *= static_cast<std::uint64_t>(std::max(transfers, 1));
    else if (merge)
        lines *= static_cast<std::uint64_t>(std::max(transfers, 1)) *
                 static_cast<std::uint64_t>(std::max(records, 1));
    const double seconds = continuous ? 0.0 : GetRecordTimestamp(record);
    std::filesystem::path file = path;
    // This appends to the name instead of replacing an extension, so "shot.1" becomes "shot.1.fpf"
    // and not "shot.fpf".
    file += ".fpf";
    CExportFile out(file, append, header);
    auto fail = [&]() {
        if (cancel && *cancel == 0)
            LogPrintf("[178] Export FlexPro failed -- %d", out.Error());
        if (!out.Undo())
            LogPrintf("[179] Unlink %s failed -- %d", file.string(), errno);
        return out.Failed();
    };
    // Checked before Open, so a bad argument leaves an existing file alone.
    if (record < 0 || static_cast<std::uint32_t>(record) >= RecordsPerCapture || channel < 0 ||
        channel >= ChannelCount || !Channels || (format != 2 && format != 3)) {
        out.SetError(EINVAL);
        return fail();
    }
    if (!out.Open())
        return fail();
    std::string& bytes = out.Bytes();
    if (header) {
        std::string text;
        exportforms::FlexProHeader(text, path.string(), lines, BoardName(boardIndex), format == 2);
        exportforms::PutCrLf(bytes, text);
        if (!out.Flush())
            return fail();
    }
    const exportforms::CodeVolts volts(Channels[channel], FullScaleCode);
    const std::uint32_t shift = CodeShift, B = BytesPerSample;
    const double rate = SamplesPerSecond;
    // A stream's numbering carries on from the transfers before it, which keeps time rising
    // without a jump back at each transfer: transfer 3 of 500 samples starts at 1500 + first.
    std::uint64_t number = continuous ? count * static_cast<std::uint64_t>(transfer) + first : first;
    CSampleReader reader(*this);
    if (!reader.Open(record, channel, first, count)) {
        out.SetError(EFAULT);
        return fail();
    }
    const std::uint64_t stride = reader.Stride();
    const bool ok =
        out.Blocks(first, count, CExportFile::BlockSamples(*this, count), cancel,
                   [&](std::uint64_t at, std::uint64_t n) -> std::uint64_t {
                       const std::uint8_t* p = reader.Forward(at, n);
                       if (!p || n == 0)
                           return 0;
                       for (std::uint64_t i = 0; i < n; ++i) {
                           const std::uint8_t* q = p + i * stride * B;
                           const std::uint32_t c = exportforms::StoredCode(q, B, shift);
                           // The 64-bit number goes to double before the pre-trigger count is
                           // subtracted, so samples before the trigger get negative times instead
                           // of wrapping.
                           const double t =
                               (static_cast<double>(number + i) - PreTriggerSamples) / rate + seconds;
                           if (format == 2)
                               exportforms::FlexProVolts(bytes, t, volts(c));
                           else
                               exportforms::FlexProCode(bytes, t, c);
                       }
                       // Inside the loop number + i is used, so number moves on only once the
                       // whole block is formatted.
                       number += n;
                       return out.Flush() ? n : 0;
                   });
    // Close is not tried after a failed block; fail then handles the file through Undo.
    if (!ok || !out.Close())
        return fail();
    return true;
}

// Stores a record as two matrices, the times first and then the samples under a name made of Y and
// a number. A merged file holds such a pair for each record, while a stream is one pair whose
// sample matrix is filled by the later calls.
bool CCaptureBuffer::ExportMatlab(int boardIndex, int channel, int record, std::uint32_t first,
                                  std::uint32_t last, const std::filesystem::path& path, int format,
                                  const std::int32_t* cancel, bool continuous, int transfer, int transfers,
                                  bool merge, int firstRecord, int records)
{
    (void)boardIndex;
    const bool append = continuous || merge;
    const bool starts = transfer == 0 && record == (continuous ? 0 : firstRecord);
    // Differs from starts: a merged record begins matrices of its own and needs headers even in
    // the middle of the file. In a stream only the first call writes them, and the others append
    // bare sample data.
    const bool headers = continuous ? record == 0 && transfer == 0 : true;
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    // The matrix header fixes the column count before the data exists, so a stream must declare
    // all its transfers at once: 1000 samples over 5 transfers give 5000 columns. Fewer transfers
    // than declared would leave the matrix short.
    const std::uint64_t columns =
        continuous ? count * static_cast<std::uint64_t>(std::max(transfers, 1)) : count;
    std::filesystem::path file = path;
    file += ".mat";
    CExportFile out(file, append, starts);
    auto fail = [&]() {
        if (cancel && *cancel == 0)
            LogPrintf("[317] Export MATLAB file failed -- %s",
                      ErrorText(static_cast<std::uint32_t>(out.Error())));
        if (!out.Undo())
            LogPrintf("[318] Unlink %s failed -- %s", file.string(), ErrorText(0));
        return out.Failed();
    };
    // The column count is a 32-bit field: a longer stream would write a wrapped header.
    if (record < 0 || static_cast<std::uint32_t>(record) >= RecordsPerCapture || channel < 0 ||
        channel >= ChannelCount || !Channels || (format != 4 && format != 5) || columns > INT_MAX) {
        // A column count that is too large is reported as such, even if another argument is wrong
        // as well.
        out.SetError(columns > INT_MAX ? EFBIG : EINVAL);
        return fail();
    }
    if (!out.Open())
        return fail();
    std::string& bytes = out.Bytes();
    const std::uint32_t B = BytesPerSample, shift = CodeShift;
    const double rate = SamplesPerSecond;
    const double seconds = continuous ? 0.0 : GetRecordTimestamp(record);
    // Numbers run across transfers, so each merged record gets its own variable name and does not
    // replace another on loading. With 4 records per transfer, record 1 of transfer 2 is 2 * 4 + 1
    // + 1 = 10, hence Y10.
    const int number = transfer * std::max(records, 1) + record + 1;
    // The type in the header has to agree with what the block loop writes: 0 goes with doubles, 50
    // with one-byte codes and 40 with two-byte codes.
    const std::int32_t type = format == 4 ? 0 : (B == 1 ? 50 : 40);
    if (headers) {
        if (!exportforms::MatlabTimeMatrix(out, static_cast<std::uint32_t>(columns), first, PreTriggerSamples,
                                           rate, seconds, number, cancel))
            return fail();
        // The header only goes into the buffer here and leaves with the first block of samples,
        // directly ahead of them. The time matrix must be complete by then, as matrices follow one
        // another in the file.
        exportforms::MatlabHeader(bytes, type, static_cast<std::uint32_t>(columns),
                                  platform::Format("Y%d", number));
    }
    const exportforms::CodeVolts volts(Channels[channel], FullScaleCode);
    CSampleReader reader(*this);
    if (!reader.Open(record, channel, first, count)) {
        out.SetError(EFAULT);
        return fail();
    }
    const std::uint64_t stride = reader.Stride();
    const bool ok =
        out.Blocks(first, count, CExportFile::BlockSamples(*this, count), cancel,
                   [&](std::uint64_t at, std::uint64_t n) -> std::uint64_t {
                       const std::uint8_t* p = reader.Forward(at, n);
                       if (!p || n == 0)
                           return 0;
                       for (std::uint64_t i = 0; i < n; ++i) {
                           const std::uint8_t* q = p + i * stride * B;
                           const std::uint32_t c = exportforms::StoredCode(q, B, shift);
                           // Codes are written after StoredCode has applied the shift, unlike the
                           // binary formats of ExportRecord, which keep the stored bytes.
                           if (format == 4)
                               exportforms::Put<double>(bytes, volts(c));
                           else if (B == 1)
                               exportforms::Put<std::uint8_t>(bytes, static_cast<std::uint8_t>(c));
                           else
                               exportforms::Put<std::uint16_t>(bytes, static_cast<std::uint16_t>(c));
                       }
                       return out.Flush() ? n : 0;
                   });
    if (!ok || !out.Close())
        return fail();
    return true;
}

// Writes the spectrum of one record as bare doubles in decibels, with no header or bin count, so a
// reader of an appended file must know the block length. The transform is computed by the board's
// own CFFT for the channel.
bool CCaptureBuffer::ExportFftRecord(int boardIndex, int channel, int record,
                                     const std::filesystem::path& path, const std::int32_t* cancel,
                                     bool continuous, int transfer, int transfers, bool merge)
{
    (void)transfer;
    (void)transfers;
    if (record < 0 || static_cast<std::uint32_t>(record) >= RecordsPerCapture) {
        LogPrintf("[068] ExportRecord Invalid record %d count %d\n", record,
                  static_cast<int>(RecordsPerCapture));
        return false;
    }
    const bool append = continuous || merge;
    std::filesystem::path file = path;
    file += ".bin";
    // Each call appends its own block; the first one of a file records its earlier length.
    CExportFile out(file, append, true);
    auto fail = [&]() {
        if (cancel && *cancel != 1)
            LogPrintf("[070] Export record failed -- %s", ErrorText(static_cast<std::uint32_t>(out.Error())));
        if (!out.Undo())
            LogPrintf("[071] Export record unlink file failed -- %s", ErrorText(0));
        return out.Failed();
    };
    // The file is opened before the transform runs, so a transform that fails also has to go
    // through fail and its Undo.
    if (!out.Open())
        return fail();
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CBoard* board = system && boardIndex >= 0 && boardIndex < CBoardSystem::kMaxBoards
                        ? system->GetBoard(boardIndex)
                        : nullptr;
    CFFT* fft = board ? board->GetChannelFft(channel) : nullptr;
    // The adapter lets the transform read its samples from this buffer.
    CCaptureBufferSampleSource source(*this);
    if (!fft || !fft->Calculate(&source, channel, record)) {
        out.SetError(EINVAL);
        return fail();
    }
    // n from the record length and the spectrum's length limit; only the spectrum's bins are
    // written (a length limit below the record leaves fewer bins than n).
    const std::uint64_t s = SamplesPerRecord;
    // A negative limit is raised to 0 first, since the cast would turn it into a huge length.
    const std::uint64_t L = static_cast<std::uint64_t>(std::max(fft->GetLengthLimit(), 0));
    // Doubles b from 2 until it reaches the limit or half the record. For 1000 samples and a limit
    // of 4096 it stops at 512, the first power of two not below 500; with a limit of 100 it stops
    // at 128. Records shorter than 6 samples keep 2.
    std::uint64_t b = 2;
    if (s >= 6) {
        while (b < L) {
            b *= 2;
            if (b >= s / 2)
                break;
        }
    }
    // Capping at the bin count keeps the loop below from reading past the end of the power table.
    const std::uint64_t n =
        std::min<std::uint64_t>(std::min(s, b), static_cast<std::uint64_t>(fft->GetBinCount()));
    // All bins are divided by this one value, so it marks 0 dB.
    const double reference = fft->GetPowerColumns(0, 0, 1);
    const double* power = fft->GetPowerTable();
    std::string& bytes = out.Bytes();
    // The block loop gets no cancel flag; in this method the flag only decides whether fail logs.
    const bool ok = out.Blocks(
        0, n, CExportFile::kBlockSamples, nullptr, [&](std::uint64_t at, std::uint64_t k) -> std::uint64_t {
            for (std::uint64_t i = at; i < at + k; ++i)
                exportforms::Put<double>(bytes, 10.0 * std::log10(power[i] / reference));
            return out.Flush() ? k : 0;
        });
    if (!ok || !out.Close())
        return fail();
    return true;
}
