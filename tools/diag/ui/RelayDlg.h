#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <memory>

class CProgressWnd;
class CWindowPos;

// The modeless "Relay Control" tool: edits a board's 16-bit relay mask as check boxes or four
// hexadecimal digits, applies it (a driver parameter on newer kinds, the serial interface of
// register 16 on the others; nothing on a simulated board) and runs an endurance test that
// toggles every relay in turn. The mask and the delay are kept in the registry.
//
// The main window keeps one instance (Create); closing it destroys the window, which announces
// template 242. A test under way pumps messages; a close meanwhile ends it.
class CRelayDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 242
    };
    static constexpr int IDC_BOARD = 1681;
    static constexpr int IDC_BOARD_SPIN = 1682;
    static constexpr int IDC_DELAY = 1683;
    static constexpr int IDC_DELAY_SPIN = 1684;
    static constexpr int IDC_APPLY = 1686;
    static constexpr int IDC_CLEAR_ALL = 1687;
    static constexpr int IDC_INVERT = 1688;
    static constexpr int IDC_RUN = 1689;
    static constexpr int IDC_SET_ALL = 1690;
    static constexpr int IDC_MASK = 1728;
    static constexpr int Box(int bit) { return 1698 + bit; }
    static constexpr const char* kRegistryKey = "SOFTWARE\\KorvelTech\\KorvelDSO\\RelayDlg";

    explicit CRelayDlg(QWidget* parent = nullptr);
    ~CRelayDlg() override;

    std::int32_t BoardId = 1;
    std::uint32_t Delay_ms = 500;
    CWindowPos* m_pWindowPos = nullptr;

    std::uint32_t Mask() const { return m_mask; }
    std::int64_t AppliedMask() const { return m_appliedMask; }
    CProgressWnd* Progress() const { return m_progress.get(); }

    void ApplyMask();
    void UpdateCheckBoxes();
    bool SaveToRegistry();
    void Close(int result);

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ShowMask(std::uint32_t mask);
    void OnBoardChanged();
    void OnRun();
    // Waits the delay serving messages; false when the test is to stop.
    bool WaitDelay();

    std::int32_t m_boardCount = 1;
    std::uint32_t m_mask = 0;
    std::int64_t m_appliedMask = -1;
    std::unique_ptr<CProgressWnd> m_progress;
};
