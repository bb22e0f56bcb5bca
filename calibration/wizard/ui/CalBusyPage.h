#pragma once

#include "platform/ui/PropertyPage.h"

#include <QString>
#include <cstdint>

class QTimer;
class CLogView;
class CCalPropSheet;

// The run's progress: status, elapsed time, progress bar and the coloured log. Becoming active
// starts the run; Cancel only asks the worker to stop, the worker's Next leaves the page.
class CCalBusyPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 265
    };
    static constexpr int IDC_STATUS = 1782;
    static constexpr int IDC_ELAPSED = 1783;
    static constexpr int IDC_PROGRESS = 1784;
    static constexpr int IDC_LOG = 1792;

    explicit CCalBusyPage(CCalPropSheet& sheet);

    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnQueryCancel() override;

    // One line of the worker: "$F", "$P", "$S" colour the rest; an announcement with "..." stays
    // open for the result that follows it.
    void AppendLogLine(const std::string& text);
    void SetProgressRange(int steps);
    void StepProgress();
    void SetStatus(const std::string& text);
    // The elapsed-time tick (every second while the page is shown).
    void OnTimer();
    QTimer* Timer() const { return m_timer; }
    CLogView& Log() const { return *m_log; }

private:
    CCalPropSheet& m_sheet;
    CLogView* m_log;
    QTimer* m_timer;
    std::int64_t m_start = 0; // seconds
    bool m_openLine = false;
};
