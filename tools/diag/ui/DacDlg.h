#pragma once

#include "platform/ui/Dialog.h"
#include "tools/diag/DacRows.h"

#include <array>
#include <cstdint>
#include <string>

class CWindowPos;

// The modeless "DAC/VCA Control" tool: one code per DAC of a board of the open system, written
// to the board through the driver, kept in the registry from one opening to the next, and
// loaded and saved as a DAC data file. On a simulated board nothing goes to a driver.
//
// The main window keeps one instance (Create); closing it destroys the window, which announces
// template 241.
class CDacDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 241
    };
    static constexpr int IDC_BOARD = 1640;
    static constexpr int IDC_BOARD_SPIN = 1641;
    static constexpr int IDC_LOAD = 1642;
    static constexpr int IDC_SAVE = 1643;
    static constexpr int IDC_SET_ALL = 1749;
    static constexpr int IDC_MIN_ALL = 1799;
    static constexpr int IDC_MAX_ALL = 1849;
    static constexpr int IDC_MID_ALL = 1899;
    static constexpr int Edit(int row) { return 1650 + 2 * row; }
    static constexpr int Spin(int row) { return 1651 + 2 * row; }
    static constexpr int SetButton(int row) { return 1700 + row; }
    static constexpr int MinButton(int row) { return 1750 + row; }
    static constexpr int MaxButton(int row) { return 1800 + row; }
    static constexpr int MidButton(int row) { return 1850 + row; }
    static constexpr int kRows = CDacRows::kRows;
    static constexpr const char* kRegistryKey = "SOFTWARE\\KorvelTech\\KorvelDSO\\DacDlg";

    explicit CDacDlg(QWidget* parent = nullptr);
    ~CDacDlg() override;

    std::int32_t BoardId = 1;
    std::array<std::int32_t, kRows> Codes{};
    CWindowPos* m_pWindowPos = nullptr;

    const CDacRows& Rows() const { return m_rows; }
    std::int32_t LastWritten(int row) const { return m_lastWritten[static_cast<std::size_t>(row)]; }

    void WriteDac(int row);
    void UpdateButtons();
    bool SaveToRegistry();
    bool ReadDacDataFile(const std::string& path, std::string& error);
    // Stores the codes in the registry and the position, then destroys the window.
    void Close(int result);

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void SetRow(int row, std::int32_t code);
    void WriteAll();
    void OnLoad();
    void OnSave();
    void AskRange(int focusId, std::int32_t low, std::int32_t high);
    std::int32_t BoardCount() const;

    CDacRows m_rows;
    std::array<std::int32_t, kRows> m_lastWritten{};
};
