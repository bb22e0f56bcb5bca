#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class QTimer;

class CBoardFactory;

// The modal "Identify Board" dialog of one board: the system id, board id and board factory
// of the board to identify are given at construction. It blinks the board's LED every 500 ms
// so that the board can be found; however it closes, the LED is left off.
class CLedDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 165
    };

    CLedDlg(std::uint32_t systemId, std::uint32_t boardId, CBoardFactory* factory, QWidget* parent = nullptr);
    ~CLedDlg() override;

    std::uint32_t SystemId() const { return m_systemId; }
    std::uint32_t BoardId() const { return m_boardId; }
    CBoardFactory* Factory() const { return m_factory; }

    static constexpr int IDC_LED = 1124;
    static constexpr int IDC_SYSTEM = 1515;
    static constexpr int IDC_BOARD = 1516;

    int LedState() const { return m_ledState; }
    QTimer* Timer() const { return m_timer; }
    // One blink: the LED inverted, shown and sent to the board.
    void OnTimer();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Finish(int result);

    std::uint32_t m_systemId;
    std::uint32_t m_boardId;
    CBoardFactory* m_factory;
    int m_ledState = 0;
    QTimer* m_timer = nullptr;
};
