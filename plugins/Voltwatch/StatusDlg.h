#pragma once

#include "platform/ui/Dialog.h"

#include <QColor>

#include <cstdint>
#include <string>

class CPowerMonitor;
class QLineEdit;
class QTimer;

// "Status" (template 6503): every channel of one board in fifty read-only boxes (five chips of
// ten inputs), refreshed by its timer (6505) and coloured by their limits; "&Clear Int." reads
// and so clears the chips' interrupt flags, or the driver's alarms, and says which were set.
// Modeless and parentless; it deletes itself when closed and outlives the dialog that opened it.
class CStatusDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 6503,
        IDC_BOARD = 6613,
        IDC_SHOW_WARNING = 6614,
        IDC_CLEAR_INT = 6655,
        kTimerId = 6505,
        kBoxCount = 50,
    };

    CStatusDlg(CPowerMonitor& monitor, int boardCount, int boardIndex);

    static const platform::TextCatalog& Texts();
    // The box of channel index: 6618 + i for the first 30, 6671 + (i - 30) for the next 20.
    static int BoxId(int index) { return index < 30 ? 6618 + index : 6671 + (index - 30); }
    static const QColor kGreen, kYellow, kRed, kGrey;

    // Reads the selected board's channels into their boxes; false at the first failed read.
    bool Refresh();
    void OnTimer();
    // Stores the corner (and with the Close button the warning flag), stops the timer and
    // destroys the window.
    void CloseWindow(bool storeWarning);

    QTimer* Timer() const { return m_timer; }
    // The text the box's tip shows (at most 79 characters).
    std::string ToolTipText(int index) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateColours();
    void OnBoardChanged();
    void OnClearInterrupts();
    void Tell(const std::string& text, std::uint32_t icon);

    CPowerMonitor& m_monitor;
    int m_boardCount;
    int m_board;
    std::int32_t m_warning = 0;
    QTimer* m_timer = nullptr;
    QLineEdit* m_boxes[kBoxCount] = {};
};
