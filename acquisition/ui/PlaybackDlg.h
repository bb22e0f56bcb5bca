#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

class CWindowPos;
namespace platform {
class SpinButton;
}

// "Browse Records": steps or animates through the records of the displayed capture. The
// caller sets the members, gives ShowRecord (asked with the 0-based record to draw) and reads
// Delay and Repeat back after IDOK.
class CPlaybackDlg : public CHtmlHelpDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 170
    };
    static constexpr int IDC_FIRST = 1160;
    static constexpr int IDC_FORWARD = 1161;
    static constexpr int IDC_LAST = 1162;
    static constexpr int IDC_NEXT = 1163;
    static constexpr int IDC_PREVIOUS = 1164;
    static constexpr int IDC_REVERSE = 1165;
    static constexpr int IDC_STOP = 1166;
    static constexpr int IDC_REPEAT = 1167;
    static constexpr int IDC_DELAY = 1168;
    static constexpr int IDC_CURRENT = 1169;
    static constexpr int IDC_DELAY_SPIN = 1170;
    static constexpr int IDC_CURRENT_SPIN = 1171;
    static constexpr int IDC_TOTAL = 1173;

    explicit CPlaybackDlg(QWidget* parent = nullptr);
    ~CPlaybackDlg() override;

    std::int32_t Current = 1; // 1-based
    std::int32_t Delay = 500; // ms, 10..10000
    std::int32_t Repeat = 0;
    std::int32_t Total = 1;
    std::int32_t Running = 0; // an acquisition runs: no record selection
    CWindowPos* WindowPosition = nullptr;
    std::function<void(int record)> ShowRecord;

    // One step of the animation (the timer's expiry).
    void OnTimerTick();
    bool Animating() const { return m_timer.isActive(); }
    bool Forward() const { return m_forward; }

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void UpdateControls();
    void OnCurrentEdited();
    // Makes value current and asks for its record.
    void Apply(int value);
    void StartAnimation(bool forward);
    void StopAnimation();
    void SetCurrentText(const QString& text);
    void Focus(int id);

    QTimer m_timer;
    bool m_forward = true;
    bool m_settingText = false;
    platform::SpinButton* m_currentSpin = nullptr;
    platform::SpinButton* m_delaySpin = nullptr;
    // Stop, Forward, Reverse, Next, Previous, Last, First.
};
