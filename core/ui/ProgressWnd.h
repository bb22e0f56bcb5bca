#pragma once

#include <QFont>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QEvent;
class QLabel;
class QObject;
class QProgressBar;
class QPushButton;
class QWidget;

// The pop-up progress window of long operations on the UI thread: one row per bar (a text line
// above a progress bar) and a Cancel button. The operation calls PumpMessages between steps and
// then looks at Cancelled(). The object may exist without its window; calls that need the
// window then do nothing harmful.
class CProgressWnd
{
public:
    static constexpr int IDC_CANCEL = 10;
    static constexpr int IDC_TEXT = 11;
    static constexpr int IDC_PROGRESS = 12;

    // Members for one bar, no window.
    CProgressWnd();
    // Creates the window at once.
    CProgressWnd(QWidget* owner, const std::string& title, int barCount = 1, bool smooth = false);
    // Re-enables the owner when modal and destroys the window.
    virtual ~CProgressWnd();
    CProgressWnd(const CProgressWnd&) = delete;
    CProgressWnd& operator=(const CProgressWnd&) = delete;

    bool Create(QWidget* owner, const std::string& title, int barCount = 1, bool smooth = false);
    // Creates the window when there is none, disables the owner (else the main window) and
    // takes the focus. False when the window cannot be made.
    bool ShowModal(const std::string& title = "Progress", int barCount = 1);
    void Hide();
    // What Cancel and Esc do: the cancelled flag, hidden, and while modal the window destroyed.
    void OnCancel();
    // Lets the user interface run: the pending events are handled until none is left or the
    // operation is cancelled. Esc cancels only when escEnabled; while modal, a left-button
    // release over Cancel cancels before the button reports its click.
    void PumpMessages(bool escEnabled = true);

    void SetText(const std::string& text, int bar = 0);
    // Without a window 0; else the previous step.
    int SetRange(int lower, int upper, int bar = 0, int step = 1);
    // Without a window the recorded position, nothing changed; else the previous position.
    int SetPos(int pos, int bar = 0);
    int StepIt(int bar = 0);
    void DestroyWindow();

    bool Cancelled() const { return m_bCancelled != 0; }
    bool IsModal() const { return m_bModal != 0; }
    // The window and its children; null while there is no window.
    QWidget* Window() const { return m_window; }
    QLabel* TextLine(int bar) const;
    QProgressBar* Bar(int bar) const;
    QPushButton* CancelButton() const { return m_cancel; }

private:
    void InitMembers(int barCount);
    void Layout();
    QWidget* OwnerOrMain() const;
    void Reenable();
    bool Valid(int bar) const { return bar >= 0 && bar < static_cast<int>(m_pos.size()); }
    bool Filter(QObject* watched, QEvent* event);

    std::string m_title = "Progress";
    std::string m_cancelText = " Cancel ";
    std::int32_t m_bCancelled = 0;
    std::int32_t m_bModal = 0;
    std::vector<int> m_pos, m_step, m_upper, m_lower;
    int m_lineCount = 0;
    std::vector<QLabel*> m_lines;
    std::vector<QProgressBar*> m_bars;
    QPushButton* m_cancel = nullptr;
    QFont m_font;
    QWidget* m_owner = nullptr;
    QPointer<QWidget> m_window;
    std::unique_ptr<QObject> m_filter; // sees the events PumpMessages dispatches
    bool m_pumping = false;
    bool m_escEnabled = false;
};
