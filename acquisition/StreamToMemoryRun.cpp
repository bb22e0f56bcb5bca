/*
 * Carries out an acquisition that gives each transfer its own stream buffer, so the whole run fits
 * in memory while the file, if wanted, is written at its own pace. Two counters are followed: the
 * system's completed buffers for the RAM bar and the engine's BuffersDone for the disk bar. The
 * steps go from the wizard through checked geometry, file, buffers and temporary settings to the
 * polling loop, then through EndStreamingRun to the report, or to keeping, exporting and showing
 * the file. A failure before the settings are changed returns directly; after that point control
 * passes through EndStreamingRun.
 */
#include "acquisition/StreamToMemoryRun.h"

#include "acquisition/IRecordingHost.h"
#include "acquisition/MemoryRecordExport.h"
#include "acquisition/RecordingFiles.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamGeometry.h"
#include "acquisition/StreamSettingsOverride.h"
#include "acquisition/VolumeFacts.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <climits>

CStreamToMemoryRun::CStreamToMemoryRun(IRecordingHost& host, CBoardSystem& system, CConfig& config)
    : m_host(host), m_system(system), m_config(config)
{
}

void CStreamToMemoryRun::Run()
{
    CStateMachine* engine = m_system.GetEngine();
    CBoard* master = m_system.GetMasterBoard();
    if (!engine || !master)
        return;
    IRecordingHost::StreamWizardResult wizard;
    if (!m_host.RunStreamWizard(IRecordingHost::StreamWizard::StreamToMemory, false, wizard))
        return;
    CConfig& config = m_config;
    CGlobal& global = CGlobal::Instance();

    const int mode = config.StmMode;
    const bool continuous = mode == 0 || mode == 1;
    const std::int64_t spr = continuous ? config.SingleSamplesPerTransfer : config.MultiSamplesPerRecord;
    const std::int64_t rpt = continuous ? 1 : config.MultiRecordsPerTransfer;
    const std::int64_t tpa =
        continuous ? config.SingleTransfersPerAcquisition : config.MultiTransfersPerAcquisition;
    // A positive number from the wizard replaces the stored count, which applies otherwise; either
    // way the run is one acquisition of this many transfers.
    const std::int64_t transfers = wizard.transfersToMake > 0 ? wizard.transfersToMake : tpa;
    const bool headers = mode == 2 && config.MultiEnableHeaders;
    const bool footers = config.EnableAutoDmaFooters && mode == 3 && master->SupportsRecordFooters();
    const bool interleave = master->SupportsSampleInterleave() && config.OptionsEnableSampleInterleave;
    const int bytesPerSample = master->GetBytesPerSample();
    const auto supports = [master](int m) { return master->SupportsDataPacking(m); };
    const int packMode =
        EffectivePackMode(config.StmEnableSamplePacking, config.StmSamplePackingModeId, supports);
    const int channels = EnabledChannelCount(config);
    const std::int64_t headerSamples = headers && bytesPerSample > 0 ? 16 / bytesPerSample : 0;
    // Room for the headers: with 2 bytes per sample a header takes 16 / 2 = 8 samples, so 4
    // records of 1024 samples need 4 x 1032 = 4128.
    const std::int64_t samplesPerBuffer = rpt * (headerSamples + spr);
    // Rejected values leave before anything is created. The later casts to int and 32-bit
    // unsigned, S among them, rely on these limits.
    if (!recording::CheckRunValue("the samples per record", spr, UINT32_MAX) ||
        !recording::CheckRunValue("the records per transfer", rpt, INT_MAX) ||
        !recording::CheckRunValue("the transfers", transfers, INT_MAX) ||
        !recording::CheckRunValue("the samples per buffer", samplesPerBuffer, UINT32_MAX))
        return;
    // Header samples are left out, so the amounts shown are sample data only: 2 channels x 4
    // records x 1024 samples x 2 bytes = 16384 bytes.
    const std::int64_t bytesPerTransfer =
        StreamBytesPerTransfer(channels, rpt, spr, packMode, bytesPerSample);
    const std::int64_t totalBytes = bytesPerTransfer * transfers;
    const int S = static_cast<int>(transfers);
    const std::string userData = global.m_userDataRoot.string();
    m_path = RecordingFilePath(config.FileFolder, wizard.fileName, userData);
    const std::string& path = m_path;

    bool unbuffered = false;
    if (config.DisableFileCache && (continuous || config.StreamWriteRawData)) {
        const VolumeFacts volume = VolumeFacts::Of(config.FileFolder.empty() ? userData : config.FileFolder);
        // The sector test uses the size with headers, because the buffer holds them too: 2 x 4 x
        // 1032 x 2 = 16512 bytes is not a multiple of 512, so writing stays cached, although the
        // 16384 bytes without headers would pass.
        const std::int64_t wizardBytes =
            StreamBytesPerTransfer(channels, rpt, spr + headerSamples, packMode, bytesPerSample);
        unbuffered = volume.ok && volume.bytesPerSector != 0 && wizardBytes % volume.bytesPerSector == 0;
    }

    const bool save = config.SaveToFile;
    if (save &&
        !engine->CreateCaptureFile(path, S, continuous, unbuffered, config.StreamWriteRawData, false)) {
        platform::AfxMessageBox(FormatResString(sid::OpenFileFailed, path), platform::MB_OK);
        return;
    }
    const int bits = StreamBitsPerSample(bytesPerSample, config.StmEnableSamplePacking,
                                         config.StmSamplePackingModeId, supports);
    // S buffers, one for each transfer, so the memory needed grows with the transfer count and the
    // allocation may fail. Freeing is done for either failure, as enabling can fail with buffers
    // already allocated.
    if (!m_system.AllocateStreamBuffers(bits, static_cast<std::uint32_t>(samplesPerBuffer), S, true) ||
        !m_system.EnableStreamBuffers(true)) {
        LogPrintf("[1505] Init stream buffers failed");
        m_system.FreeStreamBuffers();
        if (save) {
            engine->CloseCaptureFile();
            recording::DeleteFile(path, "[1406] DeleteFile %s failed -- %d");
        }
        return;
    }

    m_host.ShowProgress(LoadResString(sid::StreamToMemory), 2, true);
    for (int bar = 0; bar < 2; ++bar) {
        m_host.SetProgressRange(bar, S);
        m_host.SetProgressPos(bar, 0);
    }
    m_host.PumpProgress();

    // Snapshot before the first change; being a local object, it also restores on destruction if
    // nothing has done so earlier.
    CStreamSettingsOverride saved(config);
    config.TransferMethod = 2;
    config.EnableContinuousAutoDma = continuous;
    // The continuous length comes from a setting of its own in this run, so it must be copied into
    // the live field; the override puts the user's value back.
    config.AutoDmaSamplesPerTransfer = config.SingleSamplesPerTransfer;
    config.SamplesPerRecord = static_cast<std::uint32_t>(spr);
    config.RecordsPerTransfer = static_cast<int>(rpt);
    config.RecordsPerCapture = static_cast<int>(rpt);
    config.TransfersPerAcquisition = S;
    config.AutoDmaTransfersPerAcquisition = S;
    config.StreamDelay_ms = 0;
    config.EnableAutoDmaHeaders = headers;
    config.EnableAutoDmaFooters = footers;
    config.EnableSampleInterleave = interleave;
    config.EnableFifoStreaming = config.OptionsEnableFifoStreaming;
    config.EnableSamplePacking = config.StmEnableSamplePacking;
    config.SamplePackingModeId = config.StmSamplePackingModeId;
    m_host.ReapplySettings();

    const bool quiet = !config.OptionsUpdateDisplay;
    if (quiet)
        engine->UpdateDisplay = 0;
    const std::string totalText = FormatByteCount(totalBytes);
    const std::string rateLine = LoadResString(sid::TransferRateLine);

    bool cancelled = false;
    // A failed start or an engine that has already finished skips the loop and goes on to the
    // common ending.
    if (m_host.StartAcquisition(static_cast<int>(rpt), S, 1, save ? 1 : 0, 0) && engine->Running.load()) {
        std::string usage;
        std::uint32_t lastTick = platform::GetTickCount();
        std::int64_t lastRam = 0, lastDisk = 0;
        double ramRate = 0, diskRate = 0;
        do {
            // t is read first, so b is never the older of the two and the disk does not appear
            // ahead of memory merely through timing.
            const std::int64_t t = engine->BuffersDone.load();
            const std::int64_t b = m_system.GetBuffersCompleted();
            m_host.SetProgressPos(0, static_cast<int>(b));
            const std::uint32_t now = platform::GetTickCount();
            if (now - lastTick > 1000) {
                const double ms = now - lastTick;
                // Both rates cover the time since their last update: 50 transfers of 2,000,000
                // bytes in 1250 ms give 80,000,000 B/s.
                ramRate =
                    static_cast<double>(bytesPerTransfer) * 1000.0 * static_cast<double>(b - lastRam) / ms;
                diskRate =
                    static_cast<double>(bytesPerTransfer) * 1000.0 * static_cast<double>(t - lastDisk) / ms;
                lastRam = b;
                lastDisk = t;
                lastTick = now;
                double percent = 0;
                if (!m_system.GetTransferProgress(percent))
                    percent = 0;
                usage = platform::Format("\n%s: %.1lf%%", LoadResString(sid::RamUsage), percent);
            }
            m_host.SetProgressText(
                0, FormatResMessage(sid::TransferredToRam, FormatByteCount(b * bytesPerTransfer), totalText) +
                       rateLine + FormatSiValue(ramRate, "B/s") + usage);
            m_host.SetProgressText(1, FormatResMessage(sid::TransferredToDisk,
                                                       FormatByteCount(t * bytesPerTransfer), totalText) +
                                          rateLine + FormatSiValue(diskRate, "B/s"));
            m_host.SetProgressPos(1, static_cast<int>(t));
            m_host.PumpProgress();
            if (m_host.ProgressCancelled()) {
                m_host.StopAcquisition();
                cancelled = true;
                break;
            }
            recording::PauseWhileRunning(m_host, *engine, 200);
        } while (engine->Running.load());
    }

    m_host.HideProgress();
    // Also needed after a failed start, since buffers and settings are already in place. The log
    // and the report follow it and read the counters afresh, as transfers may have finished after
    // the loop's last reading.
    recording::EndStreamingRun(m_host, m_system, *engine, saved, quiet);

    const std::int64_t c = engine->BuffersDone.load();
    const std::int64_t bytes = c * bytesPerTransfer;
    const std::uint32_t ms = engine->RunTime_ms.load();
    // A run time of 0 ms gives rate 0 instead of dividing by zero.
    const double rate = ms ? static_cast<double>(bytes) * 1000.0 / ms : 0.0;
    LogPrintf("[1405] Completed %d transfers (%s) in %s (%s) KorvelCache %s", static_cast<int>(c),
              FormatByteCount(bytes), FormatDuration(ms / 1000.0), FormatSiValue(rate, "B/s"),
              unbuffered ? "enabled" : "disabled");

    if (!save) {
        // Nothing is said when no transfer finished; fewer than S get the warning icon.
        if (c > 0)
            platform::AfxMessageBox(FormatResMessage(sid::CompletedTransfersReport, static_cast<unsigned>(c),
                                                     static_cast<unsigned>(S), FormatByteCount(bytes),
                                                     FormatDuration(ms / 1000.0), FormatSiValue(rate, "")),
                                    platform::MB_OK |
                                        (c == S ? platform::MB_ICONINFORMATION : platform::MB_ICONWARNING));
        return;
    }
    // The decision gets the count, the cancel and the overflow state; on false the file is not
    // announced, exported or shown.
    if (!recording::KeepStreamFile(*engine, path, c, S, cancelled, m_host.OverflowSeen(),
                                   "[1406] DeleteFile %s failed -- %d"))
        return;
    // m_path may be changed here, and path refers to it, so the later steps use the new name.
    engine->NotifyFileSaved(m_path);
    if (config.ExportFile)
        CMemoryRecordExport::Run(m_host, *engine, config, path, config.ExportFolder, config.StmExportFormat,
                                 config.StmExportMergeRecords, userData);
    if (c > 0 && config.ExportDisplayFile) {
        recording::ShowKeptFile(m_host, *engine, path);
        return;
    }
    engine->Refresh(false);
    platform::AfxMessageBox(FormatResString(sid::SavedTransfersTo, static_cast<int>(c), path),
                            platform::MB_OK | platform::MB_ICONINFORMATION);
}
