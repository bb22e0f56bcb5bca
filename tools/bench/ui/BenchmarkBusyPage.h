#pragma once

#include "platform/ui/PropertyPage.h"

#include <QElapsedTimer>

#include <cstdint>
#include <string>

class CBenchmarkPropSheet;
class QTimer;

// The busy page of a benchmark wizard: no buttons while the run goes on, the run's progress bar
// and status line, the time since the page opened (every second), and Cancel turned into an
// abort of the run, which then moves on to the finish page by itself.
class CBenchmarkBusyPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    struct Ids
    {
        int elapsed;
        int progress;
        int status;
    };
    CBenchmarkBusyPage(int templateId, CBenchmarkPropSheet& sheet, const Ids& ids);
    ~CBenchmarkBusyPage() override;

    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnQueryCancel() override;

    void SetProgressRange(int upper);
    void SetProgressPos(int pos);
    void StepProgress();
    void SetStatusText(const std::string& text);
    // A worker's report (the codes of IWizardProgress), on the UI thread.
    void ShowProgress(int code, std::int64_t value, const std::string& text);
    // The 1 s timer's tick (public for tests).
    void OnElapsedTimer();
    bool ElapsedTimerActive() const;

private:
    CBenchmarkPropSheet& m_wizard;
    Ids m_ids;
    QTimer* m_timer;
    QElapsedTimer m_since;
};
