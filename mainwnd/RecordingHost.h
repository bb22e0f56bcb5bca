#pragma once

#include "acquisition/IRecordingHost.h"

#include <memory>

class CKorvelDsoDlg;
class CProgressWnd;

// The main window as the recording runs see it: its dialogs before a run, its start, stop and
// settings re-apply, its overflow flag, one modal progress window and waits that serve the
// send queue.
class CRecordingHost : public IRecordingHost
{
public:
    explicit CRecordingHost(CKorvelDsoDlg& window);
    ~CRecordingHost() override;

    bool RunAcquireToFileDialog(std::string& fileName) override;
    bool RunStreamWizard(StreamWizard kind, bool quickStart, StreamWizardResult& result) override;
    int StartAcquisition(int records, int transfers, int count, int save, int yield) override;
    void StopAcquisition() override;
    void ReapplySettings() override;
    bool OverflowSeen() const override;
    void StartCanvasTimers() override;
    void ShowProgress(const std::string& title, int bars, bool smooth) override;
    void SetProgressRange(int bar, int upper) override;
    void SetProgressPos(int bar, int pos) override;
    void SetProgressText(int bar, const std::string& text) override;
    void PumpProgress() override;
    bool ProgressCancelled() const override;
    void HideProgress() override;
    void Sleep(std::uint32_t ms) override;
    bool BrowseCaptureFile(const std::string& path, std::int64_t recordsPerAcquisition,
                           std::int64_t acquisitions) override;

    // The progress window while one is shown (tests press its Cancel).
    CProgressWnd* Progress() const { return m_progress.get(); }

private:
    CKorvelDsoDlg& m_window;
    std::unique_ptr<CProgressWnd> m_progress;
};
