/*
 * Replays a capture file through the engine and hands its records one by one to the capture
 * buffers' export methods. The file header is read first, since it supplies the transfer count and
 * the stream flag that decides the naming. Each pass then loads one transfer, takes the engine's
 * buffers for it and walks channels and records, with the format number choosing the exporter. A
 * single flag, ok, carries an error or a cancel out through the three nested loops, so that every
 * path that opened the progress window also hides it.
 */
#include "acquisition/MemoryRecordExport.h"

#include "acquisition/IRecordingHost.h"
#include "acquisition/StateMachine.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureFileHeader.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <climits>
#include <filesystem>

bool CMemoryRecordExport::Run(IRecordingHost& host, CStateMachine& engine, const CConfig& config,
                              const std::string& path, std::string folder, int format, bool merge,
                              const std::string& userDataFolder)
{
    if (folder.empty())
        folder = userDataFolder;
    // "/data" and "/data/" both give the prefix "/data/run1" for a capture file named run1. If
    // both folders are empty, the prefix is the bare name, relative to the working directory.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string prefix = folder + std::filesystem::path(path).stem().string();
    CAPTURE_FILE_HEADER header{};
    if (!ReadCaptureFileHeader(path, &header, nullptr))
        return false;
    const bool continuous = (header.Flags & 2) != 0;
    const bool oneFile = merge || continuous;

    const int channels = std::clamp(config.ChannelCount, 0, CConfig::kInputTraceCount);
    // At least 1, because it divides the trace index below.
    const int perBoard = std::max(config.ChannelsPerBoard, 1);
    int enabled = 0;
    for (int i = 0; i < channels; ++i)
        if (const CChannelConfig* c = config.GetTrace(i); c && !c->Disabled)
            ++enabled;
    // Widened before multiplying: 8 channels with 1000 records in 1,000,000 transfers make
    // 8,000,000,000, which is then capped to INT_MAX. The total feeds only the progress display.
    // It counts channels by configuration, so it can exceed what is exported when the loop skips
    // one that its board did not record.
    const std::int64_t total64 = std::int64_t(enabled) * header.RecordsPerBoard * header.Acquisitions;
    const int total = static_cast<int>(std::min<std::int64_t>(total64, INT_MAX));
    const int transfers = static_cast<int>(std::min<std::uint32_t>(header.Acquisitions, INT_MAX));

    host.ShowProgress(LoadResString(sid::StreamToDisk), 1, false);
    host.SetProgressRange(0, total);
    host.SetProgressPos(0, 0);
    int exported = 0;
    // Backdated so that the first record updates the display and checks for a cancel at once.
    std::uint32_t lastPump = platform::GetTickCount() - 1000;
    bool ok = true;
    for (int t = 0; t < transfers && ok; ++t) {
        if (!engine.LoadCaptureFile(path, t, 0, false, UINT_MAX)) {
            ok = false;
            break;
        }
        // Asked for again after each load, so that the pointers belong to the transfer just read.
        const std::vector<CCaptureBuffer*>* buffers = engine.GetCaptureBuffers();
        if (!buffers || buffers->empty()) {
            LogPrintf("[560] Invalid capture buffer array for file export");
            ok = false;
            break;
        }
        for (int i = 0; i < channels && ok; ++i) {
            const CChannelConfig* c = config.GetTrace(i);
            if (!c || c->Disabled)
                continue;
            // With 4 channels per board, trace 6 is board 1, channel 2: letter C, and board number
            // 2 in the file name.
            const int board = i / perBoard, channel = i % perBoard;
            CCaptureBuffer* buffer = board < static_cast<int>(buffers->size())
                                         ? (*buffers)[static_cast<std::size_t>(board)]
                                         : nullptr;
            // Skipping is no failure. The test against 32 must come before the shift, which is
            // undefined for a count of 32 or more.
            if (!buffer || channel >= 32 || !(buffer->EnabledChannelMask & (1u << channel)))
                continue;
            const int records = static_cast<int>(buffer->RecordsPerCapture);
            // Inclusive index of the last sample: 1024 samples give 1023. An empty record gives 0
            // instead of wrapping round to 4294967295.
            const std::uint32_t last = buffer->SamplesPerRecord ? buffer->SamplesPerRecord - 1 : 0;
            const char letter = static_cast<char>('A' + channel);
            for (int r = 0; r < records && ok; ++r) {
                // The unsigned difference stays right when the tick counter wraps. A cancel is
                // noticed here, between records, and returns false just as an error does.
                if (platform::GetTickCount() - lastPump >= 100) {
                    host.SetProgressPos(0, exported);
                    host.SetProgressText(0, FormatResMessage(sid::ExportedTransfers, exported, total));
                    host.PumpProgress();
                    lastPump = platform::GetTickCount();
                    if (host.ProgressCancelled()) {
                        ok = false;
                        break;
                    }
                }
                // In one-file mode every record of a channel gets the same name, such as
                // "run1_1.A", and the exporter is told the transfer and record index. Otherwise
                // transfer 2, record 3 becomes "run1_1.2.3.A".
                const std::string name =
                    oneFile ? platform::Format("%s_%d.%c", prefix, board + 1, letter)
                            : platform::Format("%s_%d.%d.%d.%c", prefix, board + 1, t + 1, r + 1, letter);
                bool written;
                switch (format) {
                case 0:
                case 1:
                case 6:
                case 7:
                case 8:
                case 9:
                    written = buffer->ExportRecord(board, channel, r, 0, last, name, format, nullptr,
                                                   continuous, t, transfers, merge, 0);
                    break;
                case 2:
                case 3:
                    written = buffer->ExportFlexPro(board, channel, r, 0, last, name, format, nullptr,
                                                    continuous, t, transfers, merge, 0, records);
                    break;
                case 4:
                case 5:
                    written = buffer->ExportMatlab(board, channel, r, 0, last, name, format, nullptr,
                                                   continuous, t, transfers, merge, 0, records);
                    break;
                case 16:
                    written = buffer->ExportFftRecord(board, channel, r, name, nullptr, continuous, t,
                                                      transfers, merge);
                    break;
                // Detected at the first record to be written, so the message is logged once and
                // the export ends.
                default:
                    LogPrintf("[561] Unsupported file format %d", format);
                    written = false;
                    break;
                }
                if (!written)
                    ok = false;
                else
                    ++exported;
            }
        }
    }
    host.HideProgress();
    // Still true when no channel qualified and nothing was written.
    return ok;
}
