// Export of a two-operand math channel (X + Y, X - Y, X x Y) as record files, FlexPro text data
// and MATLAB level-4 files. The operands are read block by block through CSampleReader in the
// shared block loop; each value is computed in volts, clamped to the channel's range and
// quantised to X's codes.
#include "analysis/MathChannel.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/MathChannelConfig.h"
#include "files/ExportFile.h"
#include "files/ExportForms.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The settings of one math channel, or null when the index lies outside the configured array; the
// export methods then return false before touching a file.
const CMathChannelConfig* Settings(int index)
{
    if (index < 0 || index >= CConfig::kMaxMathChannels)
        return nullptr;
    return &CConfig::Instance().MathChannels[index];
}

// X op Y per sample in X's scale: volts clamped to +/- Rm / 2 and the code they quantise to.
struct MathValues
{
    // Rm is the result's full peak-to-peak range in volts and half its clamping limit; M and F are
    // X's mid-scale and full-scale codes, which serve for reading both operands and for quantising
    // the result.
    double M, F, Rm, half;
    std::uint32_t shift, B, top;
    // Range and offset of X and of Y, already multiplied by the probe attenuation, so that Volts
    // yields the voltage at the probe tip.
    double rx, ox, ry, oy;
    int op;

    MathValues(const CCaptureBuffer& bx, int cx, const CCaptureBuffer& by, int cy,
               const CMathChannelConfig& m)
        : M(bx.MidScaleCode), F(bx.FullScaleCode),
          Rm(kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(m.InputRangeId))), half(0),
          shift(bx.CodeShift), B(bx.BytesPerSample), top(0), rx(0), ox(0), ry(0), oy(0), op(m.OperationId)
    {
        // Written as a negation so that a NaN is caught as well as zero and negative ranges. The 8
        // V fallback clamps results to +/- 4 V and keeps the division by Rm in Code valid.
        if (!(Rm > 0.0))
            Rm = 8.0;
        half = Rm / 2.0;
        // The largest code that X's width and shift can hold: 2 bytes with a shift of 4 give
        // 0xFFFF >> 4 = 4095.
        top = (B == 1 ? 0xFFu : 0xFFFFu) >> shift;
        const CaptureChannel& x = bx.Channels[cx];
        const CaptureChannel& y = by.Channels[cy];
        rx = x.PeakToPeakInputRangeVolts * x.ProbeAttenuation;
        ox = x.OffsetVolts * x.ProbeAttenuation;
        ry = y.PeakToPeakInputRangeVolts * y.ProbeAttenuation;
        oy = y.OffsetVolts * y.ProbeAttenuation;
    }
    // Reads Y's bytes with X's width and shift as well, which is why Export insists on equal
    // sample widths.
    std::uint32_t Word(const std::uint8_t* q) const { return exportforms::StoredCode(q, B, shift); }
    double Volts(const std::uint8_t* qx, const std::uint8_t* qy) const
    {
        // M is a double, so codes below mid-scale come out negative instead of wrapping. With M =
        // 128, F = 256, a range of 8 V and no offset, code 192 gives 64 / 256 * 8 = 2 V.
        const double x = (Word(qx) - M) / F * rx + ox;
        const double y = (Word(qy) - M) / F * ry + oy;
        // Any operation other than 0 and 1 multiplies here; Export lets just 0, 1 and 2 through.
        const double v = op == 0 ? x + y : op == 1 ? x - y : x * y;
        return std::clamp(v, -half, half);
    }
    std::uint32_t Code(double v) const
    {
        // The inverse of the scaling in Volts, cut toward zero by the cast. The signed 64-bit step
        // lets a negative result be clamped to 0 rather than wrap. With M = 128, F = 256 and Rm =
        // 8, 1 V gives 160, while the upper limit of 4 V gives 256 and is held at top, 255 for
        // one-byte samples.
        const auto k = static_cast<std::int64_t>(M + F * v / Rm);
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(k, 0, top));
    }
};

// Both operands' spans over one block: X's samples at px, Y's at py, each at its own stride.
struct OperandSpans
{
    CSampleReader rx, ry;
    // Distances in bytes between neighbouring samples of one channel, set by Open; the two may
    // differ when the buffers are laid out differently.
    std::uint64_t sx = 1, sy = 1;
    std::uint32_t B = 1;
    const std::uint8_t* px = nullptr;
    const std::uint8_t* py = nullptr;

    OperandSpans(CCaptureBuffer& bx, CCaptureBuffer& by) : rx(bx), ry(by) {}
    // Must succeed before Load, since X and Y step by the strides taken here. Both readers get the
    // same first and count, so one sample index addresses the same position in either operand.
    bool Open(int record, int cx, int cy, std::uint64_t first, std::uint64_t count)
    {
        if (!rx.Open(record, cx, first, count) || !ry.Open(record, cy, first, count))
            return false;
        sx = rx.Stride() * rx.BytesPerSample();
        sy = ry.Stride() * ry.BytesPerSample();
        return true;
    }
    // n samples from at on (fewer where either reader's window ends); 0 on failure.
    std::uint64_t Load(std::uint64_t at, std::uint64_t n)
    {
        // Each reader gets its own copy of n to shorten, and the smaller result wins. If X can
        // give 1000 samples and Y 600, the block is 600 long, and the block loop asks for the rest
        // from at + 600 on.
        std::uint64_t nx = n, ny = n;
        px = rx.Forward(at, nx);
        if (!px || nx == 0)
            return 0;
        py = ry.Forward(at, ny);
        if (!py || ny == 0)
            return 0;
        if (ny < nx) { // the Y window ended first: X's span stays valid, only shorter
            nx = ny;
        } else if (nx < ny) {
            ny = nx;
        }
        return nx;
    }
    // Valid for i below the count that the last Load returned.
    const std::uint8_t* X(std::uint64_t i) const { return px + i * sx; }
    const std::uint8_t* Y(std::uint64_t i) const { return py + i * sy; }
};

// The board name for the FlexPro header: the model name, which the factory for simulated or real
// boards is then given to fill in. Without a factory the model name stands, and without a board
// the name is empty.
std::string MasterName(CBoard* board)
{
    if (!board)
        return {};
    CGlobal& global = CGlobal::Instance();
    CBoardSystem* system = global.m_boardSystem.get();
    std::string name = board->GetModelName();
    if (CBoardFactory* factory = global.GetBoardFactory(system && system->IsSimulated() ? 1 : 0))
        factory->GetBoardName(board->GetSystemId(), board->GetBoardId(), name);
    return name;
}

CBoard* MasterBoard()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetMasterBoard() : nullptr;
}

} // namespace

// Checks everything that concerns both operands, then hands over to the writer for the format. The
// tests run in order, X first, then the operation, then Y, so a setting with several faults logs
// the first one found. No file is opened before they pass.
bool CMathChannel::Export(std::span<CCaptureBuffer* const> buffers, int record, std::uint32_t first,
                          std::uint32_t last, const std::filesystem::path& path, int format,
                          const std::int32_t* cancel, bool continuous, int transfer, int transfers,
                          bool merge, int firstRecord, int records)
{
    const CMathChannelConfig* m = Settings(m_index);
    if (!m)
        return false;
    // Kept at 1 or more because operand ids are divided by it.
    const int perBoard = std::max(CConfig::Instance().ChannelsPerBoard, 1);
    const auto count = static_cast<long long>(buffers.size());
    // An operand is usable when its board lies inside the array, its buffer exists and the
    // channel is there and enabled; the log line carries 1 for a missing buffer, else 0.
    auto resolve = [&](int id, const char* invalid, CCaptureBuffer*& b, int& c) {
        // An id counts channels across all boards: with 4 channels per board, id 6 is board 1,
        // channel 2. A negative id gives board -1, which fails the lookup below, and is logged as
        // it stands.
        const int board = id >= 0 ? id / perBoard : -1;
        c = id >= 0 ? id % perBoard : id;
        b = board >= 0 && board < count ? buffers[static_cast<std::size_t>(board)] : nullptr;
        if (!b) {
            LogPrintf(invalid, c, 1);
            return false;
        }
        if (c >= b->ChannelCount || !b->Channels || b->Channels[c].Disabled) {
            LogPrintf(invalid, c, 0);
            return false;
        }
        return true;
    };
    CCaptureBuffer* bx = nullptr;
    CCaptureBuffer* by = nullptr;
    int cx = 0, cy = 0;
    if (!resolve(m->Term1Id, "[369] Math channel %d is invalid -- %d", bx, cx))
        return false;
    switch (m->OperationId) {
    case 0:
    case 1:
    case 2:
        break;
    case 4:
        LogPrintf("[371] Export histogram not implemented");
        return false;
    default:
        LogPrintf("[372] Unsupported math function %d", m->OperationId);
        return false;
    }
    if (!resolve(m->Term2Id, "[370] Math channel %d is invalid -- %d", by, cy))
        return false;
    // Y is read with X's width over X's span of the record: a narrower or shorter Y would be read
    // past its memory.
    if (by->BytesPerSample != bx->BytesPerSample || record < 0 ||
        static_cast<std::uint32_t>(record) >= by->RecordsPerCapture || last >= by->SamplesPerRecord ||
        by->SamplesPerRecord < bx->SamplesPerRecord) {
        LogPrintf("[370] Math channel %d is invalid -- %d", cy, 0);
        return false;
    }
    switch (format) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
        return ExportRecord(*bx, cx, *by, cy, record, first, last, path, format, cancel, continuous, transfer,
                            transfers, merge, firstRecord);
    case 2:
    case 3:
        return ExportFlexPro(*bx, cx, *by, cy, record, first, last, path, format, cancel, continuous,
                             transfer, transfers, merge, firstRecord, records);
    case 4:
    case 5:
        return ExportMatlab(*bx, cx, *by, cy, record, first, last, path, format, cancel, continuous, transfer,
                            transfers, merge, firstRecord, records);
    default:
        LogPrintf("[393] Unsupported math channel file type -- %d", format);
        return false;
    }
}

// Writes the record-file forms: text sections as far as the plan asks for them, then the samples
// block by block, then a closing line end for forms 0 and 1. Refusals before the file is opened
// return false directly; from Open on, each failure goes through fail, which undoes the file.
bool CMathChannel::ExportRecord(CCaptureBuffer& bx, int cx, CCaptureBuffer& by, int cy, int record,
                                std::uint32_t first, std::uint32_t last, const std::filesystem::path& path,
                                int format, const std::int32_t* cancel, bool continuous, int transfer,
                                int transfers, bool merge, int firstRecord)
{
    const CMathChannelConfig* m = Settings(m_index);
    if (!m)
        return false;
    if (record < 0 || static_cast<std::uint32_t>(record) >= bx.RecordsPerCapture) {
        LogPrintf("[361] Invalid record %d count %d\n", record, static_cast<int>(bx.RecordsPerCapture));
        return false;
    }
    if (bx.PixfoldPresent || by.PixfoldPresent) {
        LogPrintf("[362] Unable to export Pixfold data");
        return false;
    }
    // The plan settles which parts this call writes, so that the calls sharing one merged or
    // continuous file don't repeat the header.
    const exportforms::RecordFilePlan plan = exportforms::PlanRecordFile(
        format, record, first, last, continuous, transfer, transfers, merge, firstRecord);
    if (!plan.extension) {
        LogPrintf("[661] Unexpected file type %d", format);
        return false;
    }
    const char* const extension = plan.extension;
    const bool append = plan.append, starts = plan.starts, header = plan.header, sections = plan.sections;
    const bool records = plan.records, wide = plan.wide;
    const std::uint64_t count = plan.count, total = plan.total;
    const std::uint32_t B = bx.BytesPerSample;
    std::int32_t high = 0;
    std::uint32_t low = 0;
    const double seconds = bx.GetRecordTimestamp(record, &high, &low);

    std::filesystem::path file = path;
    // Appends to the name rather than replacing an extension, so "run.1" becomes "run.1.txt".
    file += extension;
    CExportFile out(file, append, starts);
    std::string& bytes = out.Bytes();
    // The order matters: the error is logged, Undo closes and removes the bytes, and Failed comes
    // last to put the export's own error back into errno. A cancelled export also ends here, with
    // error 0.
    auto fail = [&]() {
        LogPrintf("[365] Export math failed -- %d", out.Error());
        if (!out.Undo())
            LogPrintf("[366] DeleteFile %s failed -- %d", file.string(), errno);
        return out.Failed();
    };
    if (!out.Open())
        return fail();

    std::string text;
    if (records && header) {
        CBoard* master = MasterBoard();
        if (!master) {
            LogPrintf("[363] Master board is NULL");
            // No system call failed here, so an error is set by hand for the log line and for
            // errno.
            out.SetError(EINVAL);
            return fail();
        }
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        const int sim = system && system->IsSimulated() ? 1 : 0;
        if (!CGlobal::Instance().GetBoardFactory(sim)) {
            LogPrintf("[364] Board factory is NULL -- sim = %d", sim);
            out.SetError(EINVAL);
            return fail();
        }
        exportforms::CreatorSection(text);
        exportforms::BoardSection(text, master);
        text += "[Acquisition Settings]\n";
        platform::FormatTo(text, "Bits Per Sample, %d\nBytes Per Sample, %d\n", bx.BitsPerSample,
                           bx.BytesPerSample);
        // A stream announces the samples of all its transfers, as its header can't be amended by
        // later calls. Otherwise this is the buffer's whole record length, even if a shorter span
        // is exported; the span itself appears under Sample Count.
        if (continuous)
            platform::FormatTo(text, "Samples Per Record, %I64d\n", total);
        else
            platform::FormatTo(text, "Samples Per Record, %u\n", bx.SamplesPerRecord);
        // Built here for Rm alone, so the header shows the range really used, including the 8 V
        // fallback.
        const MathValues scale(bx, cx, by, cy, *m);
        platform::FormatTo(text,
                           "Samples Per Second, %lf\nRecords Per Capture, %d\nTrigger Delay In Samples, %d\n"
                           "Pre-Trigger Samples, %u\n\n[Channel %d Settings]\nDisabled, %d\n"
                           "Input Range (volts), %lf\nProbe Attenuation, %lf\n\n",
                           bx.SamplesPerSecond, bx.RecordsPerCapture, bx.TriggerDelaySamples,
                           bx.PreTriggerSamples, cx, m->Disabled ? 1 : 0, scale.Rm, m->ProbeAttenuation);
    }
    if (records && sections) {
        // Marks the start of each later transfer in a merged file. Transfers count from 0 and are
        // printed from 1, so transfer 1 of 3 reads "[Transfer 2 of 3]".
        if (merge && transfer >= 1 && record == 0)
            platform::FormatTo(text, "[Transfer %d of %d]\n\n", transfer + 1, transfers);
        platform::FormatTo(text,
                           "[Record %d Timestamp]\nTimestamp High, %lu\nTimestamp Low, %lu\n"
                           "Timestamp (sec), %.9lf\n\n[Acquisition Data]\nFirst Sample, %d\n",
                           record, static_cast<std::uint32_t>(high), low, seconds, first);
        if (continuous)
            platform::FormatTo(text, "Sample Count, %I64d\n\n", total);
        else
            platform::FormatTo(text, "Sample Count, %u\n\n", static_cast<std::uint32_t>(count));
        // Only forms 0 and 1 get here. The binary line tells a reader how many bytes to take: 1000
        // two-byte samples give 2000.
        if (format == 0)
            text += "[Sample, Time (sec), Value, Volts]\n";
        else
            platform::FormatTo(text, "[Binary %u sample bytes followed by CR+LF]\n", total * B);
    }
    // For the bare forms 6 to 9 the text is empty and Flush then writes nothing. Flushing now also
    // hands an empty buffer to the sample loop.
    exportforms::PutText(bytes, text, wide);
    if (!out.Flush())
        return fail();

    const MathValues scale(bx, cx, by, cy, *m);
    OperandSpans ops(bx, by);
    if (!ops.Open(record, cx, cy, first, count)) {
        // Open reports just success or failure, so the error code is supplied here.
        out.SetError(EFAULT);
        return fail();
    }
    const double rate = bx.SamplesPerSecond;
    const double pre = bx.PreTriggerSamples;
    // The sample number printed by form 0, kept apart from the position in the buffer because a
    // stream numbers on across transfers: transfer 2 of 1000 samples with first 0 starts at 2000.
    std::uint64_t number = continuous ? static_cast<std::uint64_t>(transfer) * count + first : first;
    const bool ok = out.Blocks(
        first, count, std::min(CExportFile::BlockSamples(bx, count), CExportFile::BlockSamples(by, count)),
        cancel, [&](std::uint64_t at, std::uint64_t n) -> std::uint64_t {
            // Load may shorten n, and everything below must use the shortened value. A failed Load
            // gives 0, which skips the loop and makes Blocks stop with EFAULT.
            n = ops.Load(at, n);
            for (std::uint64_t i = 0; i < n; ++i) {
                const double v = scale.Volts(ops.X(i), ops.Y(i));
                switch (format) {
                case 0: {
                    // Time counts from the trigger and is then moved by the record's timestamp:
                    // with 100 pre-trigger samples at 1 MS/s, sample 0 lies 100 microseconds
                    // before it and sample 150 lies 50 after.
                    const std::uint64_t s = number + i;
                    platform::FormatTo(bytes, "%u, %.9f, %d, %2.6lf\r\n", static_cast<std::uint32_t>(s),
                                       (static_cast<double>(s) - pre) / rate + seconds, scale.Code(v), v);
                    break;
                }
                case 6:
                    platform::FormatTo(bytes, "%2.6lf\r\n", v);
                    break;
                case 7:
                    platform::FormatTo(bytes, "%d\r\n", scale.Code(v));
                    break;
                case 8:
                    exportforms::Put<double>(bytes, v);
                    break;
                default: { // 1 and 9: the code in X's stored form
                    // Moves the code back up to where the board stores it, undoing the shift in
                    // StoredCode: code 0xABC with a shift of 4 is written as 0xABC0.
                    const std::uint32_t word = scale.Code(v) << scale.shift;
                    if (B == 1)
                        exportforms::Put<std::uint8_t>(bytes, static_cast<std::uint8_t>(word));
                    else
                        exportforms::Put<std::uint16_t>(bytes, static_cast<std::uint16_t>(word));
                    break;
                }
                }
            }
            number += n;
            // Returning 0 after a failed Flush ends the loop and keeps the error that Write
            // recorded.
            return n != 0 && out.Flush() ? n : 0;
        });
    if (!ok)
        return fail();
    // The header text is still in the string and would be written twice without this. A stream
    // gets no closing line end, as it would fall between the samples of two transfers.
    text.clear();
    if (!continuous && records && (sections || format == 1))
        text = "\n";
    exportforms::PutText(bytes, text, wide);
    // Close is part of the test because a write error may surface only there; the file is then
    // undone as well.
    if (!out.Flush() || !out.Close())
        return fail();
    return true;
}

// Writes one line of time and value per sample, as volts for format 2 and codes for format 3. The
// header stands once at the top of the file, so its line count has to cover all calls that will
// append to it.
bool CMathChannel::ExportFlexPro(CCaptureBuffer& bx, int cx, CCaptureBuffer& by, int cy, int record,
                                 std::uint32_t first, std::uint32_t last, const std::filesystem::path& path,
                                 int format, const std::int32_t* cancel, bool continuous, int transfer,
                                 int transfers, bool merge, int firstRecord, int records)
{
    const CMathChannelConfig* m = Settings(m_index);
    if (!m)
        return false;
    const bool append = continuous || merge;
    const bool header = append ? record == firstRecord && transfer == 0 : true;
    // Both ends are included and first must not exceed last. The 64-bit type keeps the full span 0
    // to 0xFFFFFFFF from wrapping to 0.
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    // For 1000 samples, 2 transfers and 5 records a merged file announces 10000 lines, a stream
    // 2000. The lower limit of 1 keeps an unset count from making the product zero.
    std::uint64_t lines = count;
    if (continuous)
        lines *= static_cast<std::uint64_t>(std::max(transfers, 1));
    else if (merge)
        lines *= static_cast<std::uint64_t>(std::max(transfers, 1)) *
                 static_cast<std::uint64_t>(std::max(records, 1));
    std::filesystem::path file = path;
    file += ".fpf";
    CExportFile out(file, append, header);
    // A cancelled export is undone without an error line in the log.
    auto fail = [&]() {
        if (cancel && *cancel == 0)
            LogPrintf("[395] Export FlexPro failed -- %d", out.Error());
        if (!out.Undo())
            LogPrintf("[396] Unlink %s failed -- %d", file.string(), errno);
        return out.Failed();
    };
    if (record < 0 || static_cast<std::uint32_t>(record) >= bx.RecordsPerCapture ||
        (format != 2 && format != 3)) {
        // The file isn't open yet, so Undo leaves whatever is on disk alone.
        out.SetError(EINVAL);
        return fail();
    }
    // A stream takes its time from the running sample number alone; adding each transfer's
    // timestamp would break the even spacing.
    const double seconds = continuous ? 0.0 : bx.GetRecordTimestamp(record);
    if (!out.Open())
        return fail();
    std::string& bytes = out.Bytes();
    if (header) {
        std::string text;
        exportforms::FlexProHeader(text, file.string(), lines, MasterName(MasterBoard()), format == 2);
        exportforms::PutCrLf(bytes, text);
        if (!out.Flush())
            return fail();
    }
    const MathValues scale(bx, cx, by, cy, *m);
    OperandSpans ops(bx, by);
    if (!ops.Open(record, cx, cy, first, count)) {
        out.SetError(EFAULT);
        return fail();
    }
    const double rate = bx.SamplesPerSecond;
    const double pre = bx.PreTriggerSamples;
    std::uint64_t number = continuous ? count * static_cast<std::uint64_t>(transfer) + first : first;
    const bool ok = out.Blocks(
        first, count, std::min(CExportFile::BlockSamples(bx, count), CExportFile::BlockSamples(by, count)),
        cancel, [&](std::uint64_t at, std::uint64_t n) -> std::uint64_t {
            n = ops.Load(at, n);
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint32_t c = scale.Code(scale.Volts(ops.X(i), ops.Y(i)));
                const double t = (static_cast<double>(number + i) - pre) / rate + seconds;
                // Format 2 turns the code back into volts, so values move in code steps, unlike
                // the unrounded volts of ExportRecord. With M = 128, F = 256 and Rm = 8, 1.01 V
                // becomes code 160 and is written as 1 V.
                if (format == 2)
                    exportforms::FlexProVolts(bytes, t, (c - scale.M) / scale.F * scale.Rm);
                else
                    exportforms::FlexProCode(bytes, t, c);
            }
            number += n;
            return n != 0 && out.Flush() ? n : 0;
        });
    if (!ok || !out.Close())
        return fail();
    return true;
}

// Writes a time matrix T and a value matrix M per record, or one such pair for a whole stream. A
// matrix header fixes the column count before its data, so the first call of a stream writes all
// the times and the M header, and later calls add just values.
bool CMathChannel::ExportMatlab(CCaptureBuffer& bx, int cx, CCaptureBuffer& by, int cy, int record,
                                std::uint32_t first, std::uint32_t last, const std::filesystem::path& path,
                                int format, const std::int32_t* cancel, bool continuous, int transfer,
                                int transfers, bool merge, int firstRecord, int records)
{
    const CMathChannelConfig* m = Settings(m_index);
    if (!m)
        return false;
    if (record < 0 || static_cast<std::uint32_t>(record) >= bx.RecordsPerCapture) {
        LogPrintf("[361] Invalid record %d count %d\n", record, static_cast<int>(bx.RecordsPerCapture));
        return false;
    }
    if (bx.PixfoldPresent || by.PixfoldPresent) {
        LogPrintf("[362] Unable to export Pixfold data");
        return false;
    }
    const bool append = continuous || merge;
    const bool starts = transfer == 0 && record == (continuous ? 0 : firstRecord);
    const bool headers = continuous ? transfer == 0 : true;
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    // A stream of 3 transfers with 1000 samples each needs 3000 columns in its single pair of
    // matrices.
    const std::uint64_t columns =
        continuous ? count * static_cast<std::uint64_t>(std::max(transfers, 1)) : count;
    std::filesystem::path file = path;
    file += ".mat";
    CExportFile out(file, append, starts);
    auto fail = [&]() {
        if (cancel && *cancel == 0)
            LogPrintf("[662] Export MATLAB file failed -- %s",
                      ErrorText(static_cast<std::uint32_t>(out.Error())));
        if (!out.Undo())
            LogPrintf("[663] Unlink %s failed -- %s", file.string(), ErrorText(0));
        return out.Failed();
    };
    // The column count is a 32-bit field: a longer stream would write a wrapped header.
    if ((format != 4 && format != 5) || columns > INT_MAX) {
        // Refused before Open, so a file already at this path keeps its content.
        out.SetError(columns > INT_MAX ? EFBIG : EINVAL);
        return fail();
    }
    if (!out.Open())
        return fail();
    std::string& bytes = out.Bytes();
    const std::uint32_t B = bx.BytesPerSample;
    const double rate = bx.SamplesPerSecond;
    const double pre = bx.PreTriggerSamples;
    const double seconds = bx.GetRecordTimestamp(record);
    // Gives each record of each transfer its own matrix names: with 10 records, record 2 of
    // transfer 1 becomes T13 and M13.
    const int number = transfer * std::max(records, 1) + record + 1;
    if (headers) {
        if (!exportforms::MatlabTimeMatrix(out, static_cast<std::uint32_t>(columns), first, pre, rate,
                                           seconds, number, cancel))
            return fail();
        // The time matrix has been flushed by now; this header waits in the buffer and goes out
        // ahead of the first block of values. Its type must match what the loop below puts for the
        // same format and width.
        exportforms::MatlabHeader(bytes, format == 4 ? 0 : (B == 2 ? 40 : 50),
                                  static_cast<std::uint32_t>(columns), platform::Format("M%d", number));
    }
    const MathValues scale(bx, cx, by, cy, *m);
    OperandSpans ops(bx, by);
    if (!ops.Open(record, cx, cy, first, count)) {
        out.SetError(EFAULT);
        return fail();
    }
    const bool ok = out.Blocks(
        first, count, std::min(CExportFile::BlockSamples(bx, count), CExportFile::BlockSamples(by, count)),
        cancel, [&](std::uint64_t at, std::uint64_t n) -> std::uint64_t {
            n = ops.Load(at, n);
            for (std::uint64_t i = 0; i < n; ++i) {
                const double v = scale.Volts(ops.X(i), ops.Y(i));
                if (format == 4)
                    exportforms::Put<double>(bytes, v);
                else if (B == 2)
                    exportforms::Put<std::uint16_t>(bytes, static_cast<std::uint16_t>(scale.Code(v)));
                else
                    exportforms::Put<std::uint8_t>(bytes, static_cast<std::uint8_t>(scale.Code(v)));
            }
            return n != 0 && out.Flush() ? n : 0;
        });
    // A run stopped halfway leaves fewer values than the header announces, so the file can't stay
    // as it is and fail takes the bytes back.
    if (!ok || !out.Close())
        return fail();
    return true;
}
