/*
 * Carries out a streaming acquisition whose transfers can be written to a capture file while it
 * runs. Settings and the wizard's file name become a geometry, which is checked, then used to
 * create the file, allocate the stream buffers and fill the live configuration. During the run a
 * loop polls the engine's atomic counters, keeps the progress window responsive and passes on a
 * cancel. The order matters: file before buffers, saved settings before changed ones,
 * EndStreamingRun before the results are reported. The rate series exists just for a run without a
 * file.
 */
#include "acquisition/StreamToDiskRun.h"

#include "acquisition/IRecordingHost.h"
#include "acquisition/MemoryRecordExport.h"
#include "acquisition/RateLog.h"
#include "acquisition/RecordingFiles.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamGeometry.h"
#include "acquisition/StreamSettingsOverride.h"
#include "acquisition/VolumeFacts.h"
#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "platform/Tick.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <climits>

CStreamToDiskRun::CStreamToDiskRun(IRecordingHost& host, CBoardSystem& system, CConfig& config)
    : m_host(host), m_system(system), m_config(config)
{
}

void CStreamToDiskRun::Run(bool quickStart)
{
    CStateMachine* engine = m_system.GetEngine();
    CBoard* master = m_system.GetMasterBoard();
    if (!engine || !master)
        return;
    IRecordingHost::StreamWizardResult wizard;
    if (!m_host.RunStreamWizard(IRecordingHost::StreamWizard::StreamToDisk, quickStart, wizard))
        return;
    CConfig& config = m_config;
    CGlobal& global = CGlobal::Instance();
    // Reset after the wizard, so cancelling there leaves the previous run's series readable.
    m_series.reset();

    // Geometry of the run.
    const int mode = config.StreamToDiskMode;
    // Modes 0 and 1 move one record per transfer in a single acquisition; the others take records
    // and acquisitions from their own settings, with headers possible in mode 2 and footers in
    // mode 3.
    const bool continuous = mode == 0 || mode == 1;
    const std::int64_t spr = continuous ? config.AutoDmaSamplesPerTransfer : config.StreamSamplesPerRecord;
    const std::int64_t rpt = continuous ? 1 : config.StreamRecordsPerTransfer;
    const std::int64_t tpa =
        continuous ? config.AutoDmaTransfersPerAcquisition : config.StreamTransfersPerAcquisition;
    const std::int64_t acquisitions = continuous ? 1 : config.StreamAcquisitionsToComplete;
    const bool headers = mode == 2 && config.StreamEnableHeaders;
    const bool footers = config.EnableAutoDmaFooters && mode == 3 && master->SupportsRecordFooters();
    const bool interleave = master->SupportsSampleInterleave() && config.StreamEnableSampleInterleave;
    const int bytesPerSample = master->GetBytesPerSample();
    const auto supports = [master](int m) { return master->SupportsDataPacking(m); };
    const int packMode =
        EffectivePackMode(config.StreamEnableSamplePacking, config.StreamSamplePackingModeId, supports);
    const int channels = EnabledChannelCount(config);
    // The 16 bytes of a header expressed in samples: 8 at two bytes per sample, 16 at one. The
    // test on bytesPerSample also prevents a division by zero.
    const std::int64_t headerSamples = headers && bytesPerSample > 0 ? 16 / bytesPerSample : 0;
    const std::int64_t samplesPerBuffer = (headerSamples + spr) * rpt;
    // The values are narrowed to int or 32-bit unsigned further down, so the limits must be
    // checked first. The || chain stops at the first failure, so acquisitions and transfers have
    // each passed before their product is tested.
    if (!recording::CheckRunValue("the samples per record", spr, UINT32_MAX) ||
        !recording::CheckRunValue("the records per transfer", rpt, INT_MAX) ||
        !recording::CheckRunValue("the transfers per acquisition", tpa, INT_MAX) ||
        !recording::CheckRunValue("the acquisitions", acquisitions, INT_MAX) ||
        !recording::CheckRunValue("the total transfers", acquisitions * tpa, INT_MAX) ||
        !recording::CheckRunValue("the samples per buffer", samplesPerBuffer, UINT32_MAX) ||
        !recording::CheckRunValue("the stream buffer count", config.StreamBufferCount, INT_MAX))
        return;
    const std::int64_t total = acquisitions * tpa;
    // Counts sample data without the header samples, so the progress, rates and reports below
    // leave the headers out.
    const std::int64_t bytesPerTransfer =
        StreamBytesPerTransfer(channels, rpt, spr, packMode, bytesPerSample);
    const std::int64_t totalBytes = total * bytesPerTransfer;
    const std::string userData = global.m_userDataRoot.string();
    m_path = RecordingFilePath(config.AutoDmaFolder, wizard.fileName, userData);
    // A reference, not a copy: a change to m_path by NotifyFileSaved is then seen by the export
    // and the messages that follow.
    const std::string& path = m_path;

    bool unbuffered = false;
    if (config.DisableFileCache && (continuous || config.StreamWriteRawData)) {
        const VolumeFacts volume =
            VolumeFacts::Of(config.AutoDmaFolder.empty() ? userData : config.AutoDmaFolder);
        const std::int64_t wizardBytes =
            StreamBytesPerTransfer(channels, rpt, spr + headerSamples, packMode, bytesPerSample);
        // Writing past the file cache needs whole sectors, so one transfer, headers included, must
        // be a multiple of the sector size: with 512-byte sectors 4096 bytes qualify, 4000 do not
        // (remainder 416). If the volume's facts are not available, writing stays cached.
        unbuffered = volume.ok && volume.bytesPerSector != 0 && wizardBytes % volume.bytesPerSector == 0;
    }

    const bool save = config.StreamSaveToFile;
    if (save && !engine->CreateCaptureFile(path, static_cast<int>(total), continuous, unbuffered,
                                           config.StreamWriteRawData, config.StreamAcquireUntilAborted)) {
        platform::AfxMessageBox(FormatResString(sid::OpenFileFailed, path), platform::MB_OK);
        return;
    }

    const int bits = StreamBitsPerSample(bytesPerSample, config.StreamEnableSamplePacking,
                                         config.StreamSamplePackingModeId, supports);
    if (!m_system.AllocateStreamBuffers(bits, static_cast<std::uint32_t>(samplesPerBuffer),
                                        config.StreamBufferCount, false) ||
        !m_system.EnableStreamBuffers(true)) {
        LogPrintf("[1504] Init stream buffers failed");
        m_system.FreeStreamBuffers();
        if (save) {
            // The new file is empty: closed, so that no later run writes into it, and removed.
            engine->CloseCaptureFile();
            recording::DeleteFile(path, "[376] DeleteFile %s failed -- %d");
        }
        return;
    }

    m_host.ShowProgress(LoadResString(sid::StreamToDisk), 1, false);
    m_host.SetProgressRange(0, static_cast<int>(total));
    m_host.SetProgressPos(0, 0);
    m_host.PumpProgress();

    // Taken before the first assignment below; built later, it would save the run's values as the
    // user's. The returns above this point need no restoring, as the run has not yet changed any
    // of these fields.
    CStreamSettingsOverride saved(config);
    config.TransferMethod = 2;
    config.EnableContinuousAutoDma = continuous;
    config.SamplesPerRecord = static_cast<std::uint32_t>(spr);
    config.RecordsPerTransfer = static_cast<int>(rpt);
    config.RecordsPerCapture = static_cast<int>(rpt);
    config.TransfersPerAcquisition = static_cast<int>(tpa);
    config.AutoDmaTransfersPerAcquisition = static_cast<int>(tpa);
    config.StreamDelay_ms = 0;
    config.EnableAutoDmaHeaders = headers;
    config.EnableAutoDmaFooters = footers;
    config.EnableSampleInterleave = interleave;
    config.EnableSamplePacking = config.StreamEnableSamplePacking;
    config.SamplePackingModeId = config.StreamSamplePackingModeId;
    // Called once the whole set is in place, so no half-changed mixture is applied.
    m_host.ReapplySettings();

    const bool quiet = !config.StreamUpdateDisplay;
    if (quiet)
        engine->UpdateDisplay = 0;
    // At one point per 250 ms or more, 14400 points cover at least an hour before the vector has
    // to grow.
    if (!save)
        m_series.emplace().m_points.reserve(14400);

    bool cancelled = false;
    const int started = m_host.StartAcquisition(static_cast<int>(rpt), static_cast<int>(tpa),
                                                static_cast<int>(acquisitions), save ? 1 : 0, 0);
    if (started && engine->Running.load()) {
        std::uint32_t startTick = 0, lastTick = 0;
        std::int64_t lastCount = 0;
        double rate = 0;
        const std::string totalText = FormatByteCount(totalBytes);
        do {
            m_host.PumpProgress();
            if (m_host.ProgressCancelled()) {
                m_host.StopAcquisition();
                cancelled = true;
                break;
            }
            // A zero start tick means the capture has not begun, so neither progress nor rate is
            // computed yet. The continue jumps to the loop condition, so an engine that stops
            // while waiting still ends the loop.
            if (!startTick) {
                startTick = engine->CaptureStartTick.load();
                if (!startTick) {
                    m_host.Sleep(10);
                    continue;
                }
                lastTick = startTick;
            }
            const std::int64_t c = engine->BuffersDone.load();
            // The remainder keeps the bar in range if c passes total: c = 250 with a total of 100
            // shows 50.
            m_host.SetProgressPos(0, static_cast<int>(c % total));
            const std::uint32_t now = platform::GetTickCount();
            // Unsigned subtraction gives the right interval even when the 32-bit tick counter
            // wraps.
            if (now - lastTick >= 250) {
                // Transfers since the last sample, scaled from milliseconds to seconds: 100
                // transfers of 4096 bytes in 250 ms give 1,638,400 B/s.
                rate = static_cast<double>(bytesPerTransfer) * 1000.0 * static_cast<double>(c - lastCount) /
                       static_cast<double>(now - lastTick);
                lastCount = c;
                if (m_series)
                    m_series->m_points.push_back({(now - startTick) * 0.001, rate});
                lastTick = platform::GetTickCount();
            }
            m_host.SetProgressText(0, FormatResMessage(sid::TransferredProgress,
                                                       FormatByteCount(c * bytesPerTransfer), totalText) +
                                          LoadResString(sid::TransferRateLine) + FormatSiValue(rate, "B/s"));
            m_host.PumpProgress();
            // Pumping may have delivered a cancel, so it is tested again before the pause, not
            // after it.
            if (m_host.ProgressCancelled()) {
                m_host.StopAcquisition();
                cancelled = true;
                break;
            }
            recording::PauseWhileRunning(m_host, *engine, 250);
        } while (engine->Running.load());
    }

    // Reached on a normal end, a cancel and a failed start alike, as the buffers are enabled and
    // the settings changed in each case.
    recording::EndStreamingRun(m_host, m_system, *engine, saved, quiet);

    const std::int64_t c = engine->BuffersDone.load();
    const std::int64_t bytes = c * bytesPerTransfer;
    const std::uint32_t ms = engine->RunTime_ms.load();
    const double rate = ms ? static_cast<double>(bytes) * 1000.0 / ms : 0.0;
    LogPrintf("[409] Completed %d transfers (%s) in %s at %s KorvelCache %s", static_cast<int>(c),
              FormatByteCount(bytes), FormatDuration(ms / 1000.0), FormatSiValue(rate, "B/s"),
              unbuffered ? "enabled" : "disabled");

    if (m_series) {
        std::vector<std::string> serials;
        // Board numbers start at 1 here. Without a factory the log is written with no serial
        // numbers.
        if (CBoardFactory* factory = global.GetBoardFactory(config.UseSimulator ? 1 : 0))
            for (int b = 1; b <= m_system.GetBoardCount(); ++b) {
                std::string serial;
                factory->GetSerialNumberText(m_system.GetSystemId(), static_cast<std::uint32_t>(b), serial);
                serials.push_back(serial);
            }
        const std::filesystem::path base = CRateLog::BaseName(
            global.m_benchmarkFolder, m_system.GetSystemName(), serials, FileTimestampText(false));
        CRateLog::WriteRateLog(base, *m_series, bytesPerTransfer, m_system.GetSystemName(),
                               config.EnableInterpolation, config.DrawMarkers);
    }
    m_host.HideProgress();

    if (!save) {
        // A run with no finished transfer ends without a message; one that stopped short of the
        // total gets the warning icon.
        if (c > 0)
            platform::AfxMessageBox(
                FormatResMessage(sid::CompletedTransfersReport, static_cast<unsigned>(c),
                                 static_cast<unsigned>(total), FormatByteCount(bytes),
                                 FormatDuration(ms / 1000.0), FormatSiValue(rate, "")),
                platform::MB_OK | (c == total ? platform::MB_ICONINFORMATION : platform::MB_ICONWARNING));
        return;
    }
    // A false result ends the run before plugins, export or viewer are given the file.
    if (!recording::KeepStreamFile(*engine, path, c, total, cancelled, m_host.OverflowSeen(),
                                   "[376] DeleteFile %s failed -- %d"))
        return;
    engine->NotifyFileSaved(m_path);
    if (config.StreamEnableExport)
        CMemoryRecordExport::Run(m_host, *engine, config, path, config.StreamExportFolder,
                                 config.StreamExportFormat, config.StreamExportMergeRecords, userData);
    if (c > 0 && config.AutoDmaShowViewDlg) {
        recording::ShowKeptFile(m_host, *engine, path);
        return;
    }
    engine->Refresh(false);
    platform::AfxMessageBox(FormatResString(sid::SavedTransfersTo, static_cast<int>(c), path),
                            platform::MB_OK | platform::MB_ICONINFORMATION);
}
