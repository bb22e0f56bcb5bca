// The recording runs of the Tools menu: Acquire To File, Stream To Disk and Stream To Memory,
// and the record export and rate log the streaming runs end with. The runs' logic is in
// acquisition/; the window lends them itself through CRecordingHost.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/AcquireToFileRun.h"
#include "acquisition/MemoryRecordExport.h"
#include "acquisition/RateLog.h"
#include "acquisition/StreamToDiskRun.h"
#include "acquisition/StreamToMemoryRun.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "mainwnd/RecordingHost.h"

void CKorvelDsoDlg::InstallRecordingRuns()
{
    MapCommand(cmd::ToolsAcquireToFile, [this] { OnToolsAcquireToFile(); });
    MapCommand(cmd::ToolsStreamToDisk, [this] { AutodmaToFile(0); });
    MapCommand(cmd::ToolsStreamToDiskKey, [this] {
        // The key's quick start only while idle on a board that streams.
        const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        CBoard* master = system ? system->GetMasterBoard() : nullptr;
        if (!IsAcquisitionRunning() && master && master->IsStreamingCapable())
            AutodmaToFile(1);
    });
    MapCommand(cmd::ToolsStreamToMemory, [this] { StreamToMemory(); });
}

void CKorvelDsoDlg::OnToolsAcquireToFile()
{
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get()) {
        CRecordingHost host(*this);
        CAcquireToFileRun(host, *system, CConfig::Instance()).Run();
    }
}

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
