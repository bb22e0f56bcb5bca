#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>

class CPowerMonitor;
class CScopeCtrl;
class QTimer;

// "Recorder History" (template 6501): a modeless top-level window that samples the recorded
// channel on its timer (6504), plots it on the strip chart and appends it to the channel log
// file. Its close box only hides it; the timer goes on, and so does the logging. Its width
// stays within 256 to 800 pixels and its height is fixed.
class CScopeDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 6501,
        IDC_PLACEHOLDER = 6612,
        kTimerId = 6504,
    };

    explicit CScopeDlg(CPowerMonitor& monitor);

    static const platform::TextCatalog& Texts();

    // Takes the settings: the interval (a new one restarts the timer and empties the chart),
    // the recorded channel's title, levels and scale, and whether the window shows.
    void ApplySettings();
    // Stops the timer and forgets its interval, so that the next ApplySettings starts it.
    void StopTimer();
    // One sample: read, plotted when shown, logged when saving.
    void OnTimer();
    // Stops the timer, stores the window rectangle into the settings and destroys the window.
    void Destroy();

    CScopeCtrl* Chart() const { return m_chart; }
    QTimer* Timer() const { return m_timer; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CPowerMonitor& m_monitor;
    CScopeCtrl* m_chart = nullptr;
    QTimer* m_timer = nullptr;
    std::uint32_t m_interval = 0;
    int m_board = -1, m_device = -1, m_channel = -1;
    double m_range = -1.0;
};
