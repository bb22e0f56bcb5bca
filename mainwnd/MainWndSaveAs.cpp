// File > Save As: the export dialog, then the displayed capture (or every acquisition of the
// capture file played back) written as record files, math channel files, a capture file or the
// screen image, with a progress window that can cancel.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureFileHeader.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/ProgressWnd.h"
#include "display/Canvas.h"
#include "files/ExportForms.h"
#include "files/ui/ExportDlg.h"
#include "platform/Format.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/WaitCursor.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kFirstMath = CConfig::kFirstMathTrace;
constexpr int kMathCount = CConfig::kMaxMathChannels;
constexpr int kLastChannel = kFirstMath + kMathCount - 1;

// What one export writes: the spans chosen in the dialog and the source's facts.
struct ExportPlan
{
    std::string base;
    const char* extension = "";
    int format = 0;
    bool merge = false;
    bool continuous = false;
    int systemId = 0;
    int firstChannel = 0, lastChannel = 0;
    int firstRecord = 0, lastRecord = -1;
    std::uint32_t firstSample = 0, lastSample = 0;
    bool noSamples = false;
    int transfers = 1; // N
    char mathLetter = 'A';

    int RecordCount() const { return std::max(lastRecord - firstRecord + 1, 0); }
    bool MathRange() const { return firstChannel >= kFirstMath; }
    // Math files written whole for each of several acquisitions (no merge, no stream): named
    // per acquisition, else each would replace the one before.
    bool MathPerTransfer() const { return !merge && !continuous && transfers > 1; }
};

bool MathEnabled(const CConfig& config, int index)
{
    return index >= 0 && index < std::min(config.MathChannelCount, kMathCount) &&
           !config.MathChannels[index].Disabled;
}

bool BoardChannelEnabled(const CConfig& config, int channel)
{
    const CChannelConfig* trace = config.GetTrace(channel);
    return trace && !trace->Disabled;
}

bool BufferChannelEnabled(const CCaptureBuffer& buffer, int channel)
{
    return buffer.Channels && channel >= 0 && channel < buffer.ChannelCount &&
           buffer.Channels[channel].Disabled == 0;
}

// One file the export writes: a math channel (board -1) or a board channel, one record of it.
struct ExportFile
{
    int board;
    int channel; // on the board, or the math index
    int record;
    std::string name; // without the extension
};

// Calls visit for every file of transfer t, over the buffers, in the order they are written;
// visit returns false to stop, and so does this.
template <class Visit>
bool VisitFiles(const ExportPlan& plan, const CConfig& config, const std::vector<CCaptureBuffer*>& buffers,
                int t, Visit&& visit)
{
    if (plan.MathRange()) {
        for (int m = plan.firstChannel; m <= std::min(plan.lastChannel, kLastChannel); ++m) {
            const int index = m - kFirstMath;
            if (!MathEnabled(config, index))
                continue;
            const char letter = static_cast<char>(plan.mathLetter + index);
            for (int r = plan.firstRecord; r <= plan.lastRecord; ++r) {
                // Files of several acquisitions, each written whole, carry the acquisition number.
                const std::string name =
                    plan.merge                ? platform::Format("%s_%c", plan.base.c_str(), letter)
                    : plan.MathPerTransfer()  ? platform::Format("%s_%c.%d.%d", plan.base.c_str(), letter, t + 1,
                                                                 r + 1)
                                              : platform::Format("%s_%c.%d", plan.base.c_str(), letter, r + 1);
                if (!visit(ExportFile{-1, index, r, name}))
                    return false;
            }
        }
        return true;
    }
    const CCaptureBuffer* first = buffers.empty() ? nullptr : buffers[0];
    const int perBoard = first ? first->ChannelCount : 0;
    if (perBoard <= 0)
        return true;
    const int lastBoard = std::min(static_cast<int>(buffers.size()) - 1, plan.lastChannel / perBoard);
    for (int b = plan.firstChannel / perBoard; b <= lastBoard; ++b) {
        const CCaptureBuffer* buffer = buffers[static_cast<std::size_t>(b)];
        for (int c = 0; c < perBoard && buffer; ++c) {
            const int channel = b * perBoard + c;
            if (channel < plan.firstChannel || channel > plan.lastChannel || channel >= kFirstMath ||
                !BoardChannelEnabled(config, channel) || !BufferChannelEnabled(*buffer, c))
                continue;
            const char letter = static_cast<char>('A' + c);
            for (int r = plan.firstRecord; r <= plan.lastRecord; ++r) {
                const std::string name =
                    plan.merge || plan.continuous
                        ? platform::Format("%s_%d.%d.%c", plan.base.c_str(), plan.systemId, b + 1, letter)
                        : platform::Format("%s_%d.%d.%d.%d.%c", plan.base.c_str(), plan.systemId, t + 1,
                                           b + 1, r + 1, letter);
                if (!visit(ExportFile{b, c, r, name}))
                    return false;
            }
        }
    }
    return true;
}

// The writer of the format for one board channel's record.
bool WriteBoardFile(CCaptureBuffer& buffer, const ExportPlan& plan, const ExportFile& file, int t,
                    const std::int32_t* cancel)
{
    const std::filesystem::path path(file.name);
    const int records = plan.RecordCount();
    switch (plan.format) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
        return buffer.ExportRecord(file.board, file.channel, file.record, plan.firstSample, plan.lastSample,
                                   path, plan.format, cancel, plan.continuous, t, plan.transfers, plan.merge,
                                   plan.firstRecord);
    case 2:
    case 3:
        return buffer.ExportFlexPro(file.board, file.channel, file.record, plan.firstSample, plan.lastSample,
                                    path, plan.format, cancel, plan.continuous, t, plan.transfers, plan.merge,
                                    plan.firstRecord, records);
    case 4:
    case 5:
        return buffer.ExportMatlab(file.board, file.channel, file.record, plan.firstSample, plan.lastSample,
                                   path, plan.format, cancel, plan.continuous, t, plan.transfers, plan.merge,
                                   plan.firstRecord, records);
    case 16:
        return buffer.ExportFftRecord(file.board, file.channel, file.record, path, cancel, plan.continuous, t,
                                      plan.transfers, plan.merge);
    default:
        LogPrintf("[422] Unexpected file format %d", plan.format);
        return false;
    }
}

// The sample of a horizontal cursor at p percent of the first buffer's record.
std::uint32_t CursorSample(const CCaptureBuffer& first, double percent)
{
    const double at = std::trunc(first.SecondsPerRecord * percent / 100.0 * first.SamplesPerSecond + 0.5);
    const double last = first.SamplesPerRecord > 0 ? first.SamplesPerRecord - 1.0 : 0.0;
    return static_cast<std::uint32_t>(std::clamp(std::isfinite(at) ? at : 0.0, 0.0, last));
}

// The progress window serves its Cancel button inside a long file through the writers' pump.
struct ExportPump
{
    CProgressWnd* progress = nullptr;
    std::int32_t cancel = 0;

    void Run()
    {
        progress->PumpMessages();
        if (progress->Cancelled())
            cancel = 1;
    }
    static void Call(void* context) { static_cast<ExportPump*>(context)->Run(); }
};

struct PumpInstalled
{
    explicit PumpInstalled(ExportPump& pump) { CCaptureBuffer::SetExportPump(&ExportPump::Call, &pump); }
    ~PumpInstalled() { CCaptureBuffer::SetExportPump(nullptr, nullptr); }
    PumpInstalled(const PumpInstalled&) = delete;
    PumpInstalled& operator=(const PumpInstalled&) = delete;
};

void ReportSave(bool ok, const std::string& shown, int error)
{
    if (ok)
        platform::AfxMessageBox(FormatResString(sid::SavedFile, shown),
                                platform::MB_OK | platform::MB_ICONINFORMATION);
    else
        platform::AfxMessageBox(
            FormatResString(sid::SaveFileFailed, shown, ErrorText(static_cast<std::uint32_t>(error))),
            platform::MB_OK | platform::MB_ICONWARNING);
}

} // namespace

void CKorvelDsoDlg::InstallSaveAs()
{
    MapCommand(cmd::FileSaveAs, [this] { OnFileSaveAs(); });
}

void CKorvelDsoDlg::OnFileSaveAs()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    // 1. Only a stopped engine with a capture on display.
    if (!engine || engine->Running.load() != 0 || engine->HaveDisplayData.load() == 0) {
        LogPrintf("[250] Invalid state for file export");
        return;
    }
    const std::vector<CCaptureBuffer*>* shownBuffers = engine->GetCaptureBuffers();
    if (!shownBuffers || shownBuffers->empty() || !(*shownBuffers)[0]) {
        LogPrintf("[251] Invalid capture buffer array for file export");
        return;
    }
    CConfig& config = CConfig::Instance();
    const CCaptureBuffer& first = *(*shownBuffers)[0];

    // 2. The dialog's presets.
    CExportDlg dlg(this);
    dlg.Name = FileTimestampText(false);
    dlg.Folder = !config.ExportDialogPath.empty() ? config.ExportDialogPath
                                                  : CGlobal::Instance().m_userDataRoot.string();
    dlg.FormatId = config.ExportFormat;
    dlg.Merge = config.ExportMergeRecords != 0 ? 1 : 0;
    dlg.Channels = config.ExportDialogValues[0];
    dlg.Records = config.ExportDialogValues[1];
    dlg.Samples = config.ExportDialogValues[2];
    dlg.MaxChannel = static_cast<int>(shownBuffers->size()) * std::max(first.ChannelCount, 0);
    dlg.MaxRecord = std::max(engine->RecordCount.load(), 1);
    dlg.MaxSample = first.SamplesPerRecord;
    for (int i = 0; i < config.ChannelCount && i < kFirstMath && dlg.CursorChannel < 0; ++i)
        if (const CChannelConfig* trace = config.GetTrace(i); trace && !trace->Disabled && trace->ShowCursors)
            dlg.CursorChannel = i;
    for (int i = 0; i < kMathCount; ++i) {
        if (!MathEnabled(config, i))
            continue;
        dlg.MathChannels.push_back(i);
        if (dlg.CursorChannel < 0 && config.MathChannels[i].ShowCursors)
            dlg.CursorChannel = kFirstMath + i;
    }
    dlg.MathLetter = config.FirstChannelLetter ? config.FirstChannelLetter : 'A';
    dlg.CurrentRecord = engine->RecordIndex.load();
    dlg.HorizontalCursors = config.ViewMode == 0 && config.ShowCursors;
    if (dlg.Channels == CExportDlg::ChannelsCursor && dlg.CursorChannel < 0)
        dlg.Channels = CExportDlg::ChannelsAll;
    if (dlg.Samples == CExportDlg::SamplesCursors && !dlg.HorizontalCursors)
        dlg.Samples = CExportDlg::SamplesAll;
    if (dlg.DoModal() != platform::IDOK)
        return;

    // 3. What the next Save As starts from.
    config.ExportFormat = dlg.FormatId;
    config.ExportMergeRecords = dlg.Merge;
    config.ExportDialogValues[0] = dlg.Channels;
    config.ExportDialogValues[1] = dlg.Records;
    config.ExportDialogValues[2] = dlg.Samples;
    config.ExportDialogPath = dlg.Folder;

    ExportPlan plan;
    plan.base = dlg.Folder + dlg.Name;
    plan.format = dlg.FormatId;
    plan.extension = exportforms::FormatExtension(plan.format);

    // 4. One whole file.
    if (CExportDlg::IsWholeFileFormat(plan.format)) {
        const std::string path = plan.base + plan.extension;
        bool ok = false;
        // The failing write's own error, taken before the clean-up calls can change errno.
        int error = 0;
        errno = 0;
        if (plan.format == 12) {
            ok = m_canvasObject && m_canvasObject->SaveImage(path) != 0;
            error = errno;
        } else if (plan.format == 10) {
            ok = engine->SaveTextFile(path);
            error = errno;
        } else {
            const platform::WaitCursor wait;
            ok = engine->CreateCaptureFile(path, 1, false, false, false, false);
            error = errno;
            if (ok) {
                ok = engine->WriteCaptureData(true);
                error = errno;
                engine->CloseCaptureFile();
                std::error_code ignored;
                if (!ok)
                    std::filesystem::remove(path, ignored); // no half-written capture file stays
            }
        }
        ReportSave(ok, path, error);
        return;
    }

    // 5. The channel, record and sample ranges.
    switch (dlg.Channels) {
    case CExportDlg::ChannelsCursor:
        plan.firstChannel = plan.lastChannel = dlg.CursorChannel;
        break;
    case CExportDlg::ChannelsRange:
        plan.firstChannel = dlg.FirstChannel - 1;
        plan.lastChannel = dlg.LastChannel - 1;
        break;
    case CExportDlg::ChannelsMath:
        plan.firstChannel = plan.lastChannel = kFirstMath + dlg.MathChannel;
        break;
    default:
        plan.firstChannel = 0;
        plan.lastChannel = kLastChannel;
        break;
    }
    switch (dlg.Records) {
    case CExportDlg::RecordsCurrent:
        plan.firstRecord = plan.lastRecord = dlg.CurrentRecord;
        break;
    case CExportDlg::RecordsRange:
        plan.firstRecord = dlg.FirstRecord - 1;
        plan.lastRecord = dlg.LastRecord - 1;
        break;
    default:
        plan.firstRecord = 0;
        plan.lastRecord = dlg.MaxRecord - 1;
        break;
    }
    const std::uint32_t samples = first.SamplesPerRecord;
    switch (dlg.Samples) {
    case CExportDlg::SamplesCurrent: {
        // The span the canvas drew last, kept inside this record: after a shorter file, or in a
        // view that draws no trace, it can lie past the record's end.
        const std::int64_t from = m_canvasObject ? m_canvasObject->FirstSample() : 0;
        const std::int64_t end =
            std::min<std::int64_t>(m_canvasObject ? m_canvasObject->LastSample() : 0, samples);
        plan.noSamples = from < 0 || end <= from;
        plan.firstSample = plan.noSamples ? 0 : static_cast<std::uint32_t>(from);
        plan.lastSample = plan.noSamples ? 0 : static_cast<std::uint32_t>(end - 1);
        break;
    }
    case CExportDlg::SamplesRange:
        plan.firstSample = dlg.FirstSample - 1;
        plan.lastSample = dlg.LastSample - 1;
        break;
    case CExportDlg::SamplesCursors: {
        plan.firstSample = CursorSample(first, config.CursorOffsetsPercent[0]);
        plan.lastSample = CursorSample(first, config.CursorOffsetsPercent[1]);
        if (plan.lastSample < plan.firstSample)
            std::swap(plan.firstSample, plan.lastSample);
        break;
    }
    default:
        plan.noSamples = samples == 0;
        plan.lastSample = samples > 0 ? samples - 1 : 0;
        break;
    }
    plan.merge = dlg.Merge != 0;
    plan.systemId = config.SystemId;
    plan.mathLetter = dlg.MathLetter;

    // 6. The source: the capture file played back, or the live capture.
    const std::string loaded = engine->LoadedFileName;
    const int boardCount = static_cast<int>(shownBuffers->size());
    const int perBoard = std::max(first.ChannelCount, 1);
    std::int64_t boardChannels = 0;
    for (int ch = std::max(plan.firstChannel, 0); ch <= std::min(plan.lastChannel, kFirstMath - 1); ++ch) {
        if (!loaded.empty())
            continue; // counted from the file's mask below
        const int b = ch / perBoard;
        const CCaptureBuffer* buffer =
            b < boardCount ? (*shownBuffers)[static_cast<std::size_t>(b)] : nullptr;
        if (buffer && BoardChannelEnabled(config, ch) && BufferChannelEnabled(*buffer, ch % perBoard))
            ++boardChannels;
    }
    if (!loaded.empty()) {
        CAPTURE_FILE_HEADER header{};
        std::uint64_t mask = 0;
        if (!ReadCaptureFileHeader(loaded, &header, &mask))
            return;
        // A file on display holds at least the acquisition shown.
        // A cut-short file: the acquisitions it holds.
        const std::uint32_t held =
            engine->LoadedFileName == loaded ? engine->LoadedFileAcquisitions : header.Acquisitions;
        plan.transfers = static_cast<int>(std::clamp<std::uint32_t>(held, 1, INT_MAX));
        plan.continuous = (header.Flags & capture_file::FlagNoRecordInfo) != 0;
        for (int ch = std::max(plan.firstChannel, 0); ch <= std::min(plan.lastChannel, kFirstMath - 1); ++ch)
            if (mask & (std::uint64_t{1} << ch))
                ++boardChannels;
    }
    std::int64_t mathChannels = 0;
    for (int m = std::max(plan.firstChannel, kFirstMath); m <= std::min(plan.lastChannel, kLastChannel); ++m)
        mathChannels += MathEnabled(config, m - kFirstMath) ? 1 : 0;
    // Files per transfer, in 64 bits: a long stream's N x K passes 32 bits.
    const std::int64_t filesPerTransfer = plan.RecordCount() * (boardChannels + mathChannels);
    const std::int64_t total = static_cast<std::int64_t>(std::max(plan.transfers, 1)) * filesPerTransfer;
    if (loaded.empty() && first.PixfoldPresent && !engine->ReadBoardData(true)) {
        platform::AfxMessageBox(LoadResString(sid::ReadBoardDataFailed),
                                platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // 7. Nothing to write: no channel, record or sample of the ranges; a board range writes no
    // math channel, so the math channels it counts do not make up for missing board channels.
    const bool writesNothing = plan.noSamples || (!plan.MathRange() && boardChannels == 0);
    if (filesPerTransfer == 0 || writesNothing) {
        platform::AfxMessageBox(LoadResString(sid::NoRecordsToSave),
                                platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }

    // 8. The progress window, which the writers pump inside long files.
    CProgressWnd progress(this, LoadResString(sid::SavingRecords), 1);
    progress.SetRange(0, static_cast<int>(std::min<std::int64_t>(total, INT_MAX)), 0, 1);
    progress.ShowModal(LoadResString(sid::SavingRecords));
    ExportPump pump;
    pump.progress = &progress;
    const PumpInstalled installed(pump);

    const int shownAcquisition = engine->LoadedAcquisition;
    const int shownRecord = engine->RecordIndex.load();
    int fromTransfer = 0, toTransfer = plan.transfers - 1;
    if (dlg.Records == CExportDlg::RecordsCurrent && plan.transfers > 1)
        fromTransfer = toTransfer = shownAcquisition;

    // Replacing was confirmed in the dialog: the files this export writes go before the first
    // write, so that merged and streamed files start afresh instead of growing.
    for (int t = fromTransfer; t <= toTransfer; ++t) {
        const bool perTransfer = plan.MathRange() ? plan.MathPerTransfer() : !plan.merge && !plan.continuous;
        if (t > fromTransfer && !perTransfer)
            break; // the same names for every transfer
        VisitFiles(plan, config, *shownBuffers, t, [&](const ExportFile& file) {
            std::error_code ignored;
            std::filesystem::remove(file.name + plan.extension, ignored);
            return true;
        });
    }

    bool failed = false;
    bool stopped = false;
    int error = 0;
    std::int64_t written = 0;
    std::string last;
    for (int t = fromTransfer; t <= toTransfer && !failed && !stopped; ++t) {
        // 9. The acquisition's buffers.
        if (plan.transfers > 1 && engine->LoadedAcquisition != t &&
            !engine->LoadCaptureFile(loaded, t, shownRecord, false, UINT_MAX)) {
            stopped = true;
            break;
        }
        const std::vector<CCaptureBuffer*>* buffers = engine->GetCaptureBuffers();
        const CCaptureBuffer* head = buffers && !buffers->empty() ? (*buffers)[0] : nullptr;
        if (!head || head->RecordsPerCapture == 0) {
            LogPrintf("[255] Invalid capture buffer %p boards %d records %d", static_cast<const void*>(head),
                      buffers ? static_cast<int>(buffers->size()) : 0,
                      head ? static_cast<int>(head->RecordsPerCapture) : 0);
            stopped = true;
            break;
        }
        // 10, 11. Each file: progress, Cancel, then its writer.
        VisitFiles(plan, config, *buffers, t, [&](const ExportFile& file) {
            last = file.name;
            if (file.board < 0)
                progress.SetText(FormatResString(sid::SavingFile, file.name + plan.extension));
            else
                progress.SetText(FormatResMessage(sid::ExportedTransfers, static_cast<int>(written),
                                                  static_cast<int>(std::min<std::int64_t>(total, INT_MAX))));
            progress.StepIt();
            pump.Run();
            if (pump.cancel)
                return false;
            const bool ok =
                file.board < 0
                    ? m_canvasObject && m_canvasObject->ExportMathChannel(
                                            file.channel, file.record, plan.firstSample, plan.lastSample,
                                            file.name, plan.format, &pump.cancel, plan.continuous, t,
                                            plan.transfers, plan.merge, plan.firstRecord, plan.RecordCount())
                    : WriteBoardFile(*(*buffers)[static_cast<std::size_t>(file.board)], plan, file, t,
                                     &pump.cancel);
            if (!ok) {
                error = errno;
                failed = pump.cancel == 0;
                return false;
            }
            ++written;
            return true;
        });
        if (pump.cancel)
            break;
    }
    // The display goes back to the acquisition it showed.
    if (plan.transfers > 1 && engine->LoadedAcquisition != shownAcquisition)
        engine->LoadCaptureFile(loaded, shownAcquisition, shownRecord, true, UINT_MAX);

    // 12. The result.
    progress.DestroyWindow();
    if (pump.cancel || stopped)
        return;
    // A played-back file's channels count by the file's mask; the user may have hidden them all.
    if (!failed && written == 0) {
        platform::AfxMessageBox(LoadResString(sid::NoRecordsToSave),
                                platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    const std::string shown =
        !failed && written > 1 ? plan.base + "*" + plan.extension : last + plan.extension;
    ReportSave(!failed, shown, error);
}
