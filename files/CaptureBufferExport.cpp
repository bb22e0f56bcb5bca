// Record files: one channel of one record as a self-describing text or binary record file, or as
// bare volts or codes. One block loop reads the samples through CSampleReader and hands each block
// to the format, which turns it into bytes in one reused buffer written in one call.
#include "board/CaptureBuffer.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/SampleReader.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "files/ExportFile.h"
#include "files/ExportForms.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/Utf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace exportforms {

// The text's UTF-8 as the form's bytes: 8-bit characters with CR LF line ends, or UTF-16LE units
// with LF line ends.
void PutText(std::string& out, std::string_view text, bool wide)
{
    if (!wide) {
        // The CR is added here, so text passed in carries a bare '\n'; a "\r\n" would come out as
        // CR CR LF. That is why the sample loops of ExportRecord, which write straight into the
        // byte buffer, append "\r\n" themselves.
        for (const char c : text) {
            if (c == '\n')
                out.push_back('\r');
            out.push_back(c);
        }
        return;
    }
    std::u16string units;
    platform::AppendUtf8ToUtf16(units, text);
    // Each unit is split by hand, low byte first, so the output is little-endian whatever the
    // host's byte order: 'A' (0x0041) becomes 41 00.
    for (const char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
}

} // namespace exportforms

// Appends the board's part of the header to the text. Without a board system or a board it adds
// nothing, so a caller may pass null and still get a valid header. The name starts as the model
// name, and the factory, if there is one, may replace it. Items that cannot be read are left out
// one by one instead of failing the export.
void exportforms::BoardSection(std::string& text, CBoard* board)
{
    CGlobal& global = CGlobal::Instance();
    CBoardSystem* system = global.m_boardSystem.get();
    if (!system || !board)
        return;
    CBoardFactory* factory = global.GetBoardFactory(system->IsSimulated() ? 1 : 0);
    const std::uint32_t sys = board->GetSystemId();
    const std::uint32_t id = board->GetBoardId();
    std::string name = board->GetModelName();
    if (factory)
        factory->GetBoardName(sys, id, name);
    platform::FormatTo(
        text, "[Board Information]\nBoard Type, %s\nBits Per Sample, %d\nMax Samples Per Channel, %lld\n",
        name, board->GetBitsPerSample(), static_cast<long long>(board->GetMaxSamplesPerChannel()));
    if (factory) {
        if (board->HasConfigDatabase()) {
            // Board type, serial number, options and the two calibration dates, as stored.
            try {
                for (const auto& entry : board->GetDatabaseHandle().get_board_config_values()) {
                    // This id is the entry's and hides the board id of the outer scope. Only the
                    // five listed ids reach the file, in the order the database returns them.
                    const auto id = static_cast<int>(entry.id);
                    if (id == 1 || id == 2 || id == 4 || id == 7 || id == 10)
                        text += fmt::format("{}, {}\n", entry.id, entry.value);
                }
            } catch (const Tchar_exception& e) {
                LogPrintf("%s", e.Message()); // the section goes on without the items
            } catch (const std::exception& e) {
                LogPrintf("%s", e.what());
            }
        } else {
            eeprom::Image image{};
            if (factory->ReadSerialEeprom(sys, id, image)) {
                // Each byte is printed as its own decimal number, so bytes 1, 2, 3, 4 read as
                // "1234".
                platform::FormatTo(text, "Serial Number, %d%d%d%d\n", image[264], image[265], image[266],
                                   image[267]);
                // The offsets run downwards, so the byte at the highest offset comes first and the
                // six bytes read as one twelve-digit hexadecimal number.
                platform::FormatTo(text, "Board Options, %02X%02X%02X%02X%02X%02X\n", image[263], image[262],
                                   image[261], image[260], image[259], image[258]);
                platform::FormatTo(text, "Latest Calibration, %d%d/%d%d/20%d%d\n", image[284], image[285],
                                   image[286], image[287], image[288], image[289]);
            }
        }
        platform::FormatTo(text, "SDK Version, %hs\n", factory->GetApiVersion().text);
        std::string driver;
        std::uint32_t cpld = 0, signature = 0;
        // The CPLD version is packed: bits 16 to 23 hold the major part and bits 8 to 15 the minor
        // part, so 0x00020500 prints as 2.05. Both lines and the signature are skipped when the
        // query fails.
        if (factory->GetCpldVersion(sys, id, driver, cpld, signature))
            platform::FormatTo(text, "Driver Version, %hs\nCPLD Version, %d.%02d\nASoPC Signature, %08X\n",
                               driver, (cpld >> 16) & 0xFF, (cpld >> 8) & 0xFF, signature);
    }
    platform::FormatTo(text, "System Id, %d\nBoard Id, %d\n\n", sys, id);
}

// Decides, without touching a file, what one ExportRecord call adds to its file. For an unlisted
// format it returns before setting an extension, which ExportRecord takes as an unknown file type.
// Fields not assigned here keep their defaults from RecordFilePlan.
exportforms::RecordFilePlan exportforms::PlanRecordFile(int format, int record, std::uint32_t first,
                                                        std::uint32_t last, bool continuous, int transfer,
                                                        int transfers, bool merge, int firstRecord)
{
    RecordFilePlan plan;
    switch (format) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
        plan.extension = FormatExtension(format);
        break;
    default:
        return plan;
    }
    plan.append = continuous || merge;
    // True for the call that begins the file. A stream begins with record 0 of transfer 0, other
    // exports with firstRecord, so merging records 3 to 5 starts the file at record 3.
    plan.starts = transfer == 0 && record == (continuous ? 0 : firstRecord);
    // The later transfers of a stream only continue its samples, so header and sections are
    // written once. Merged records share one header, but the sections are not tied to the first
    // record.
    if (continuous)
        plan.header = plan.sections = plan.starts;
    else if (merge)
        plan.header = plan.starts;
    plan.records = format == 0 || format == 1;
    plan.wide = format == 1;
    // Both ends are inclusive, and last must not be below first or the unsigned difference wraps.
    // Widening before the arithmetic matters: 0 to 0xFFFFFFFF gives 4294967296, where 32 bits
    // would give 0.
    plan.count = std::uint64_t{last} - first + 1;
    // The header of a stream is written with its first transfer, so it needs the length of the
    // whole stream up front: 1000 samples over 5 transfers give 5000. A transfer count below 1 is
    // taken as 1.
    plan.total = continuous ? plan.count * static_cast<std::uint64_t>(std::max(transfers, 1)) : plan.count;
    return plan;
}

void exportforms::CreatorSection(std::string& text)
{
    using namespace std::chrono;
    // The clock is read once, so the seconds and the milliseconds below belong to the same moment.
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    // The reentrant form fills the caller's own struct, so another thread converting a time cannot
    // overwrite it.
    localtime_r(&t, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    platform::FormatTo(text,
                       "[KorvelData]\nFile Version, %d\nCreator, %s\nCreator Version, %s\n"
                       "Creation Date, %04d/%02d/%02d\nCreation Time, %02d:%02d:%02d.%03d\n\n",
                       1, "KorvelDSO", CGlobal::Instance().m_productVersionText, local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<int>(ms));
}

// The pump is set on the CExportFile class, not on this buffer, so it is not limited to exports of
// this buffer.
void CCaptureBuffer::SetExportPump(void (*pump)(void*), void* context)
{
    CExportFile::SetPump(pump, context);
}

// Writes one record of one transfer; a merged or streamed file grows through several calls with
// the same path, which must start with the call that begins the file. The order is arguments,
// plan, open, header text, sample blocks, closing text, close. Once the file object exists, every
// failure leaves through the fail lambda.
bool CCaptureBuffer::ExportRecord(int boardIndex, int channel, int record, std::uint32_t first,
                                  std::uint32_t last, const std::filesystem::path& path, int format,
                                  const std::int32_t* cancel, bool continuous, int transfer, int transfers,
                                  bool merge, int firstRecord)
{
    // The sign is tested first, because a negative record would turn into a large unsigned number
    // in the cast.
    if (record < 0 || static_cast<std::uint32_t>(record) >= RecordsPerCapture) {
        LogPrintf("[068] ExportRecord Invalid record %d count %d\n", record,
                  static_cast<int>(RecordsPerCapture));
        return false;
    }
    const exportforms::RecordFilePlan plan = exportforms::PlanRecordFile(
        format, record, first, last, continuous, transfer, transfers, merge, firstRecord);
    if (!plan.extension) {
        LogPrintf("[069] Unexpected file type %d", format);
        return false;
    }
    const char* const extension = plan.extension;
    const bool append = plan.append, starts = plan.starts, header = plan.header, sections = plan.sections;
    const bool records = plan.records, wide = plan.wide;
    const std::uint64_t count = plan.count, total = plan.total;
    const std::uint32_t B = BytesPerSample;

    std::int32_t high = 0;
    std::uint32_t low = 0;
    double seconds = 0.0;
    // A stream has no timestamp of its own per transfer: the three values stay 0 and sample times
    // count from the trigger alone.
    if (!continuous)
        seconds = GetRecordTimestamp(record, &high, &low);

    std::filesystem::path file = path;
    file += extension;
    CExportFile out(file, append, starts);
    std::string& bytes = out.Bytes(); // one block's bytes, reused
    // Set the error before calling this, since it reads out.Error() for the log line. A cancel
    // flag of 1 suppresses that line, but Undo runs in any case.
    auto fail = [&]() {
        if (cancel && *cancel != 1)
            LogPrintf("[070] Export record failed -- %s", ErrorText(static_cast<std::uint32_t>(out.Error())));
        if (!out.Undo())
            LogPrintf("[071] Export record unlink file failed -- %s", ErrorText(0));
        return out.Failed();
    };
    auto flush = [&]() { return out.Flush(); };

    // A channel the buffer does not have fails before the file is touched.
    if (channel < 0 || channel >= ChannelCount || !Channels) {
        out.SetError(EINVAL);
        return fail();
    }
    if (!out.Open())
        return fail();

    std::string text;
    if (records && header) {
        exportforms::CreatorSection(text);
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        // An index outside the board table becomes a null board, for which BoardSection adds
        // nothing.
        exportforms::BoardSection(text, system && boardIndex >= 0 && boardIndex < CBoardSystem::kMaxBoards
                                            ? system->GetBoard(boardIndex)
                                            : nullptr);
        const CaptureChannel& ch = Channels[channel];
        text += "[Acquisition Settings]\n";
        platform::FormatTo(text, "Bits Per Sample, %d\nBytes Per Sample, %d\n", BitsPerSample,
                           BytesPerSample);
        // A stream is described as one long record, so its length covers all transfers.
        if (continuous)
            platform::FormatTo(text, "Samples Per Record, %I64d\n", total);
        else
            platform::FormatTo(text, "Samples Per Record, %u\n", SamplesPerRecord);
        platform::FormatTo(text,
                           "Samples Per Second, %g\nRecords Per Capture, %d\nTrigger Delay In Samples, %d\n"
                           "Pre-Trigger Samples, %u\n\n[Channel %d Settings]\nDisabled, %d\n"
                           "Input Range (volts), %g\nOffset (volts), %g\nProbe Attenuation, %g\n\n",
                           SamplesPerSecond, RecordsPerCapture, TriggerDelaySamples, PreTriggerSamples,
                           channel, ch.Disabled ? 1 : 0, ch.PeakToPeakInputRangeVolts, ch.OffsetVolts,
                           ch.ProbeAttenuation);
    }
    if (records && sections) {
        // Transfers count from 0 but are shown from 1: transfer 1 of 3 prints "[Transfer 2 of 3]".
        // The first transfer gets no such line.
        if (merge && transfer >= 1 && record == 0)
            platform::FormatTo(text, "[Transfer %d of %d]\n\n", transfer + 1, transfers);
        platform::FormatTo(text,
                           "[Record %d Timestamp]\nTimestamp High, %lu\nTimestamp Low, %lu\n"
                           "Timestamp (sec), %.9lf\n\n[Acquisition Data]\nFirst Sample, %u\n",
                           record, static_cast<std::uint32_t>(high), low, seconds, first);
        if (continuous)
            platform::FormatTo(text, "Sample Count, %I64d\n\n", total);
        else
            platform::FormatTo(text, "Sample Count, %u\n\n", static_cast<std::uint32_t>(count));
        // The last heading tells a reader how to take what follows: comma-separated lines, or a
        // block of total * B bytes, for example 2000 for 1000 two-byte samples.
        if (format == 0)
            text += "[Sample, Time (sec), Value, Volts]\n";
        else
            platform::FormatTo(text, "[Binary %d sample bytes followed by CR+LF]\n", total * B);
    }
    // The header is gathered as UTF-8 and converted in one place. It is flushed before any sample,
    // because the direct write below does not pass through this buffer and must land after it.
    exportforms::PutText(bytes, text, wide);
    if (!flush())
        return fail();

    const exportforms::CodeVolts volts(Channels[channel], FullScaleCode);
    const std::uint32_t shift = CodeShift;
    const double rate = SamplesPerSecond;
    // The number of the block's first sample: numbering runs on across the transfers of a stream.
    std::uint64_t number = continuous ? static_cast<std::uint64_t>(transfer) * count + first : first;

    CSampleReader reader(*this);
    if (!reader.Open(record, channel, first, count)) {
        out.SetError(EFAULT);
        return fail();
    }
    // The stride counts samples, not bytes, from one sample of this channel to its next; 1 means
    // they lie side by side.
    const std::uint64_t stride = reader.Stride();
    // The callback returns the number of samples it handled, or 0 when the block could not be read
    // or written.
    const bool ok = out.Blocks(
        first, count, CExportFile::BlockSamples(*this, count), cancel,
        [&](std::uint64_t at, std::uint64_t n) -> std::uint64_t {
            const std::uint8_t* p = reader.Forward(at, n);
            if (!p || n == 0)
                return 0;
            auto code = [&](std::uint64_t i) {
                return exportforms::StoredCode(p + i * stride * B, B, shift);
            };
            // These two formats carry the stored bytes unchanged, without the shift applied to
            // codes elsewhere, so a contiguous block needs no conversion or copy into the buffer.
            if ((format == 1 || format == 9) && stride == 1) {
                // The stored samples straight from sample memory (or the reader's window).
                if (!out.Write(p, n * B))
                    return 0;
            } else {
                switch (format) {
                case 0:
                    for (std::uint64_t i = 0; i < n; ++i) {
                        const std::uint32_t c = code(i);
                        const std::uint64_t s = number + i;
                        // Time is measured from the trigger: with 100 pre-trigger samples at 1
                        // MS/s, sample 0 lies at -0.0001 s and sample 100 at 0, before the
                        // record's timestamp is added.
                        platform::FormatTo(bytes, "%u, %.9f, %d, %2.6lf", static_cast<std::uint32_t>(s),
                                           (static_cast<double>(s) - PreTriggerSamples) / rate + seconds, c,
                                           volts(c));
                        bytes += "\r\n";
                    }
                    break;
                case 6:
                    for (std::uint64_t i = 0; i < n; ++i) {
                        platform::FormatTo(bytes, "%2.6lf", volts(code(i)));
                        bytes += "\r\n";
                    }
                    break;
                case 7:
                    for (std::uint64_t i = 0; i < n; ++i) {
                        platform::FormatTo(bytes, "%d", code(i));
                        bytes += "\r\n";
                    }
                    break;
                case 8: {
                    const std::size_t at0 = bytes.size();
                    // The buffer grows once for the whole block, and memcpy fills it because the
                    // target need not be aligned for a double.
                    bytes.resize(at0 + n * 8);
                    char* o = bytes.data() + at0;
                    for (std::uint64_t i = 0; i < n; ++i, o += 8) {
                        const double v = volts(code(i));
                        std::memcpy(o, &v, 8);
                    }
                    break;
                }
                default: { // 1 and 9, one channel picked out of interleaved groups
                    const std::size_t at0 = bytes.size();
                    bytes.resize(at0 + n * B);
                    char* o = bytes.data() + at0;
                    // With a stride of 4 and two-byte samples, sample i is taken from byte 8 * i.
                    // The result has the same layout as the direct write above.
                    for (std::uint64_t i = 0; i < n; ++i, o += B)
                        std::memcpy(o, p + i * stride * B, B);
                    break;
                }
                }
                // Flushing after each block keeps the buffer at the size of one block, however
                // long the record is.
                if (!flush())
                    return 0;
            }
            number += n;
            return n;
        });
    if (!ok)
        return fail();

    // The line end separates a record from one that may follow it in a merged file. A stream gets
    // none, since its next transfer continues the same data.
    text.clear();
    if (!continuous && sections && format == 0)
        text = "\n";
    else if (!continuous && format == 1)
        text = "\n";
    exportforms::PutText(bytes, text, wide);
    if (!flush())
        return fail();
    // Closing can still report a failure, so success is returned only after it.
    if (!out.Close())
        return fail();
    return true;
}
