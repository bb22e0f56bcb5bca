// The recording runs of the Tools menu: Acquire To File, Stream To Disk and Stream To Memory,
// and the record export and rate log the streaming runs end with. The runs' logic is in
// acquisition/; the window lends them itself through CRecordingHost, and so it does to the bus
// benchmark of tools/bench/.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/AcquireToFileRun.h"
#include "acquisition/MemoryRecordExport.h"
#include "acquisition/RateLog.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamToDiskRun.h"
#include "acquisition/StreamToMemoryRun.h"
#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/NumericHelpers.h"
#include "mainwnd/RecordingHost.h"
#include "mainwnd/ToolWindowPosition.h"
#include "platform/ui/Ids.h"
#include "tools/bench/ui/BbmPropSheet.h"
#include "tools/bench/ui/DbmPropSheet.h"
#include "tools/bench/ui/DvPropSheet.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>

void CKorvelDsoDlg::InstallRecordingRuns()
{
    MapCommand(cmd::ToolsAcquireToFile, [this] { OnToolsAcquireToFile(); });
    // The menu item opens the streaming run with quick start off; the key command below uses the
    // same run with it on.
    MapCommand(cmd::ToolsStreamToDisk, [this] { AutodmaToFile(0); });
    MapCommand(cmd::ToolsStreamToDiskKey, [this] {
        // The key's quick start only while idle on a board that streams.
        const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        // Without a board system there is no master board, and the key then does nothing.
        CBoard* master = system ? system->GetMasterBoard() : nullptr;
        if (!IsAcquisitionRunning() && master && master->IsStreamingCapable())
            AutodmaToFile(1);
    });
    MapCommand(cmd::ToolsStreamToMemory, [this] { StreamToMemory(); });
    MapCommand(cmd::ToolsBenchmarkBus, [this] { OnBusBenchmark(); });
    MapCommand(cmd::ToolsBenchmarkDisk, [this] { OnDiskBenchmark(); });
    // Both commands open the same wizard; the argument selects the task it starts with.
    MapCommand(cmd::ToolsDataVerification, [this] { RunVerificationWizard(0); });
    MapCommand(cmd::ToolsPulseMeasurement, [this] { RunVerificationWizard(1); });
}

// Fills the options from the configuration, lets the wizard edit that copy, and writes it back if
// the user accepts. A cancelled wizard leaves the verification settings alone.
void CKorvelDsoDlg::RunVerificationWizard(int pulseMode)
{
    CConfig& config = CConfig::Instance();
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    const std::string userData = CGlobal::Instance().m_userDataRoot.string();
    VerificationOptions options;
    // The capture file last opened, else the verification folder, else the user data folder.
    options.path = engine ? engine->LoadedFileName : std::string();
    // With /data/run1/a.bin loaded, the folder becomes /data/run1, and the configured folder is
    // not looked at.
    options.folder = !options.path.empty() ? std::filesystem::path(options.path).parent_path().string()
                     : !config.VerifyFolder.empty() ? config.VerifyFolder
                                                    : userData;
    // The pulse command forces task 1; otherwise the wizard starts with the task last stored.
    options.task = pulseMode ? 1 : config.VerifyMode;
    options.errorLevel = config.VerifyErrorLevel;
    // The fallback becomes permanent on acceptance: an empty setting is then stored as the user
    // data folder, unless the wizard changed it.
    options.resultsFolder = config.VerifyResultsFolder.empty() ? userData : config.VerifyResultsFolder;
    options.channel = config.VerifyChannel;
    options.kSamplesPerBuffer = config.VerifyKSamplesPerBuffer;
    options.maxErrors = config.VerifyMaxErrors;
    options.pulseChannel = config.PmChannel;
    options.pulseLevel = config.PmLevel_percent;
    options.windowPosition = WindowPosNamed("VerifyPropSheet");
    // The wizard's callbacks load captures into the main display while it is open. The expansion
    // position is kept here and put back afterwards, accepted or not, so what the wizard does to
    // the view does not alter the setting.
    const double expansion = config.ScopeExpansionPosFraction;
    // Through these two callbacks the wizard shows a given buffer, record and sample in the main
    // window, or redraws it. Both do nothing without an engine, so files can be verified with no
    // board system open.
    const bool accepted = RunDataVerificationWizard(
        this, options,
        [engine](const std::string& path, int buffer, int record, std::uint32_t sample) {
            if (engine)
                engine->LoadCaptureFile(path, buffer, record, true, sample);
        },
        [engine] {
            if (engine)
                engine->Refresh(true);
        });
    config.ScopeExpansionPosFraction = expansion;
    if (accepted) {
        config.VerifyMode = options.task;
        config.VerifyFolder = options.folder;
        config.VerifyErrorLevel = options.errorLevel;
        config.VerifyResultsFolder = options.resultsFolder;
        config.VerifyChannel = options.channel;
        config.VerifyKSamplesPerBuffer = options.kSamplesPerBuffer;
        config.VerifyMaxErrors = options.maxErrors;
        config.PmChannel = options.pulseChannel;
        config.PmLevel_percent = options.pulseLevel;
    }
}

void CKorvelDsoDlg::OnDiskBenchmark()
{
    CConfig& config = CConfig::Instance();
    DiskBenchmarkOptions options;
    // The wizard works in units of 1024 bytes. Partial units are dropped, so 1500 bytes become 1
    // and are stored as 1024 on Finish. The upper bound of 1048576 units is 2^30 bytes, which
    // still fits 32 bits when multiplied back.
    options.blockSize =
        static_cast<std::int32_t>(std::clamp<std::uint32_t>(config.BytesPerBlock / 1024, 1, 1048576));
    // The bounds keep the value from being 0 and from turning negative in the signed option.
    options.blocksPerFile =
        static_cast<std::int32_t>(std::clamp<std::uint32_t>(config.BlocksPerFile, 1, INT32_MAX));
    options.rootPath = config.RootPath;
    if (RunDiskBenchmarkWizard(this, options) == platform::ID_WIZFINISH) {
        config.BytesPerBlock = static_cast<std::uint32_t>(options.blockSize) * 1024u;
        config.BlocksPerFile = static_cast<std::uint32_t>(options.blocksPerFile);
        config.RootPath = options.rootPath;
    }
}

// Needs a master board, from which the defaults are taken. The configuration is const here:
// nothing chosen in the wizard is written back by this method.
void CKorvelDsoDlg::OnBusBenchmark()
{
    CGlobal& global = CGlobal::Instance();
    CBoardSystem* system = global.m_boardSystem.get();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    if (!master)
        return;
    const CConfig& config = CConfig::Instance();
    BusBenchmarkDefaults defaults;
    // At least 1, because the value is a divisor below.
    defaults.bytesPerSample = std::max(master->GetBytesPerSample(), 1);
    const std::int64_t largest = std::min<std::int64_t>(
        master->GetSampleLimit(), std::max<std::int64_t>(config.MaxBytesPerTransfer, 0));
    defaults.maxSamplesPerTransfer = static_cast<std::int32_t>(largest / defaults.bytesPerSample);
    // The bus's peak rate: USB 500 MB/s, a PCI Express link as it trained, plain PCI 100 MB/s.
    double peak = 1e8;
    // Without a factory the plain PCI figure stands.
    if (CBoardFactory* factory = global.GetBoardFactory(config.UseSimulator)) {
        const std::uint32_t systemId = master->GetSystemId(), boardId = master->GetBoardId();
        bool pxi = false;
        int lanes = 0;
        double speed = 0;
        // A board that is neither USB nor PCI Express keeps 1e8. A PCI Express board whose link
        // cannot be read yields a peak of 0, which DefaultBenchmarkTransfers has to cope with.
        if (factory->IsUsbBoard(systemId, boardId))
            peak = 5e8;
        else if (factory->IsPcieBoard(systemId, boardId, pxi))
            peak = factory->GetLinkInfo(systemId, boardId, lanes, speed) ? PcieBytesPerSecond(lanes, speed)
                                                                         : 0.0;
    }
    defaults.transfersPerAcquisition =
        DefaultBenchmarkTransfers(peak, defaults.bytesPerSample, master->GetChannelCount());
    // A local of this method, so the host lives until the modal wizard has returned.
    CRecordingHost host(*this);
    const int result = RunBusBenchmarkWizard(this, host, defaults, [this] {
        // The wizard is modal and blocks the main window, so the vertical settings dialog is
        // opened on top of the wizard. The main window is the parent when no modal window is
        // active.
        QWidget* wizard = QApplication::activeModalWidget();
        RunVerticalDlgModal(wizard ? wizard : this);
    });
    // On Finish the display is drawn again. The system pointer needs no new test, since the master
    // board came from it.
    if (result == platform::ID_WIZFINISH)
        if (CStateMachine* engine = system->GetEngine())
            engine->Refresh(true);
}

// Without a board system the command does nothing. The run object is a temporary that borrows the
// host and the system, so both have to exist until Run returns.
void CKorvelDsoDlg::OnToolsAcquireToFile()
{
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get()) {
        CRecordingHost host(*this);
        CAcquireToFileRun(host, *system, CConfig::Instance()).Run();
    }
}

// quickStart is 0 from the menu and 1 from the key command, which has already checked that the
// board is idle and able to stream.
void CKorvelDsoDlg::AutodmaToFile(int quickStart)
{
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get()) {
        CRecordingHost host(*this);
        CStreamToDiskRun(host, *system, CConfig::Instance()).Run(quickStart != 0);
    }
}

void CKorvelDsoDlg::StreamToMemory()
{
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get()) {
        CRecordingHost host(*this);
        CStreamToMemoryRun(host, *system, CConfig::Instance()).Run();
    }
}

// False when there is no system or engine to read records from; otherwise the result of the export
// itself. The engine is dereferenced below on the strength of this first test.
bool CKorvelDsoDlg::ExportMemoryRecords(const std::string& path, const std::string& folder, int format,
                                        bool merge)
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    if (!system || !system->GetEngine())
        return false;
    CRecordingHost host(*this);
    return CMemoryRecordExport::Run(host, *system->GetEngine(), CConfig::Instance(), path, folder, format,
                                    merge, CGlobal::Instance().m_userDataRoot.string());
}
