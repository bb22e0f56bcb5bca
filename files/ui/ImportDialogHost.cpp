/*
 * Answers the questions that come up while a reference file is loaded, either by showing a dialog
 * or by reporting facts about the board. LoadAsking makes sure a host is registered and starts the
 * load; the host's virtual methods are then there for the readers to call back. Each dialog method
 * copies its input into a dialog, runs it modally and hands results back only after OK.
 */
#include "files/ui/ImportDialogHost.h"

#include "analysis/ReferenceChannel.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "files/ui/ImportDlg.h"
#include "files/ui/RecordDlg.h"

#include <algorithm>

// Rate and pre-trigger come from the configuration, so they are filled in even without hardware.
// The three sample format facts stay 0 when no system is open or it has no master board.
CImportDialogHost::BoardFacts CImportDialogHost::CurrentBoardFacts()
{
    BoardFacts facts;
    const CConfig& config = CConfig::Instance();
    facts.sampleRate = config.SampleRateHz;
    // A negative count is raised to 0 before the cast; -1 would otherwise turn into 4294967295.
    facts.preTrigger = static_cast<std::uint32_t>(std::max(config.GetPreTriggerSamples(), 0));
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get()) {
        if (CBoard* master = system->GetMasterBoard()) {
            facts.bitsPerSample = master->GetBitsPerSample();
            facts.bytesPerSample = master->GetBytesPerSample();
            facts.maxSamplesPerChannel = master->GetMaxSamplesPerChannel();
        }
    }
    return facts;
}

bool CImportDialogHost::LoadAsking(CReferenceChannel& channel, const std::string& path, QWidget* parent)
{
    // A host that is already registered is used as it is and stays registered afterwards.
    if (GetReferenceReaderHost())
        return channel.Load(path, true);
    CImportDialogHost host(parent, CurrentBoardFacts());
    // The registered host is a local object, so the registration has to be taken back before this
    // method returns, or the pointer would outlive it.
    SetReferenceReaderHost(&host);
    const bool ok = channel.Load(path, true);
    SetReferenceReaderHost(nullptr);
    return ok;
}

// The fields serve as both presets and results. On cancel they are left untouched.
bool CImportDialogHost::RunImportDialog(ReferenceImportFields& fields)
{
    CImportDlg dlg(m_parent);
    dlg.BitsPerSample = static_cast<std::int32_t>(fields.bits);
    dlg.BytesPerSample = static_cast<std::int32_t>(fields.bytes);
    dlg.SamplesPerRecord = fields.samplesPerRecord;
    dlg.SamplesPerSecond = fields.samplesPerSecond;
    dlg.PreTriggerSamples = fields.preTrigger;
    // Without a known range the dialog keeps the default its constructor chose.
    if (fields.haveInputRange)
        dlg.InputRangeId = static_cast<std::int32_t>(fields.inputRange);
    dlg.ProbeAttenuation = fields.probe;
    dlg.FirstSample = fields.first;
    dlg.SampleCount = static_cast<std::int32_t>(fields.count);
    dlg.EnableMask = fields.mask;
    dlg.FileSize = fields.fileSize;
    if (dlg.DoModal() != platform::IDOK)
        return false;
    // EnableMask and FileSize only steer the dialog and are not copied back. The input range is
    // marked as known from here on, even if it came in unknown.
    fields.bits = static_cast<std::uint32_t>(dlg.BitsPerSample);
    fields.bytes = static_cast<std::uint32_t>(dlg.BytesPerSample);
    fields.samplesPerRecord = dlg.SamplesPerRecord;
    fields.samplesPerSecond = dlg.SamplesPerSecond;
    fields.preTrigger = dlg.PreTriggerSamples;
    fields.inputRange = static_cast<std::uint32_t>(dlg.InputRangeId);
    fields.haveInputRange = true;
    fields.probe = dlg.ProbeAttenuation;
    fields.first = dlg.FirstSample;
    fields.count = static_cast<std::uint32_t>(dlg.SampleCount);
    return true;
}

bool CImportDialogHost::ChooseArray(const std::vector<CRecordInfo>& arrays, int& index)
{
    CRecordDlg dlg(m_parent);
    // The dialog gets a pointer to the caller's list, which has to stay alive while the dialog
    // runs.
    dlg.Records = &arrays;
    // OK without a valid choice counts as a cancel: with 3 arrays, 0 to 2 are accepted, and index
    // is written only then.
    if (dlg.DoModal() != platform::IDOK || dlg.ChosenIndex < 0 ||
        static_cast<std::size_t>(dlg.ChosenIndex) >= arrays.size())
        return false;
    index = dlg.ChosenIndex;
    return true;
}
