#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

class CWindowPos;

// The modeless "Registers" tool: reads and writes single registers of one board in seven
// register spaces (board FPGA, CPLD, the Multiport and DSP blocks behind an address and a data
// register, the BAR0..BAR2 windows), dumps a space of every board into the program log, and
// queries or steers the board's PLX DMA engine. On a simulated system it makes no driver call.
//
// The main window keeps one instance (Create); closing it destroys the window, which announces
// template 240.
class CFpgaDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 240
    };
    static constexpr int IDC_BOARD = 1639;
    static constexpr int IDC_BOARD_SPIN = 1640;
    static constexpr int IDC_DEVICE = 1730;
    static constexpr int IDC_OFFSET = 1634;
    static constexpr int IDC_OFFSET_SPIN = 1638;
    static constexpr int IDC_VALUE = 1635;
    static constexpr int IDC_LSW = 1643;
    static constexpr int IDC_MSW = 1642;
    static constexpr int IDC_READ = 1636;
    static constexpr int IDC_WRITE = 1637;
    static constexpr int IDC_LOG = 1641;
    static constexpr int IDC_DMA_STATUS = 1644;
    static constexpr int IDC_DMA_ABORT = 1648;
    static constexpr int IDC_DMA_PAUSE = 1647;
    static constexpr int IDC_DMA_RESUME = 1646;
    static constexpr int IDC_RESULT = 1650;

    // The register spaces, by their index in the device list.
    enum Device
    {
        Fpga,
        Cpld,
        Multiport,
        Dsp,
        Bar0,
        Bar1,
        Bar2
    };

    explicit CFpgaDlg(QWidget* parent = nullptr);
    ~CFpgaDlg() override;

    std::int32_t BoardId = 1;
    std::uint32_t Offset = 0;
    std::int32_t DeviceIndex = Fpga;
    CWindowPos* m_pWindowPos = nullptr;

    // Fixed at initialisation from the board kind.
    std::uint32_t CpldBase() const { return m_cpldBase; }
    std::uint32_t Bar0Base() const { return m_bar0Base; }
    std::uint32_t Bar1Base() const { return m_bar1Base; }
    std::uint32_t Bar2Base() const { return m_bar2Base; }

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnRead();
    void OnWrite();
    void OnLog();
    void OnDma(int command);
    void UpdateBinary();
    // Transfers the controls and checks the board id; false when the command must stop.
    bool TakeControls();
    bool Simulated() const;
    // The board's handle; null after the numbered line of the command.
    void* BoardHandle(int number, std::int32_t boardId) const;
    // The device list's space for the selected entry (BAR2 may sit at index 5).
    Device SelectedDevice() const;
    void Close(int result);

    std::uint32_t m_systemId = 1;
    std::int32_t m_boardCount = 1;
    std::uint32_t m_cpldBase = 0x40000;
    std::uint32_t m_bar1Base = 0;
    std::uint32_t m_bar0Base = 400000;
    std::uint32_t m_bar2Base = 0;
};
