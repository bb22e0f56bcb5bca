// The main window's opener of the Browse Records dialog.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "acquisition/ui/PlaybackDlg.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"

namespace {

// The dialog's saved position among the settings' window positions.
constexpr int kPlaybackWindow = 12;

} // namespace

void CKorvelDsoDlg::OnBrowseRecords()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    if (!engine)
        return;
    CConfig& config = CConfig::Instance();
    CPlaybackDlg dlg(this);
    // The engine counts records from 0 and the dialog from 1: RecordIndex 0 is shown as record 1.
    dlg.Current = engine->RecordIndex + 1;
    dlg.Total = engine->RecordCount;
    dlg.Running = engine->Running;
    dlg.Delay = config.PlaybackDelay_ms;
    dlg.Repeat = config.PlaybackRepeat ? 1 : 0;
    // A pointer into the settings, unlike the copied delay and repeat, so a position written
    // through it stays even if the dialog is cancelled.
    dlg.WindowPosition = &config.WindowPositions[kPlaybackWindow];
    dlg.ShowRecord = [engine](int record) { engine->ShowRecord(record); };
    // Delay and repeat reach the configuration on OK alone.
    if (dlg.DoModal() == platform::IDOK) {
        config.PlaybackDelay_ms = dlg.Delay;
        config.PlaybackRepeat = dlg.Repeat != 0;
    }
}
