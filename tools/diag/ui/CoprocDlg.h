#pragma once

#include "core/ui/HtmlHelpDialog.h"
#include "tools/diag/AddressValue.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CProgressWnd;
class CWindowPos;

// The modeless "Coprocessor" tool of one board: the identity of the image in its coprocessor
// FPGA, the download of a new image (".rbf"), the coprocessor's reset pin, single coprocessor
// registers (0 .. 0x3FFF), and whole register maps saved to, loaded from and shown from files.
// On a simulated system it keeps 16384 registers of its own for its life and calls no driver.
//
// The main window keeps one instance (Create); closing it destroys the window, which announces
// template 285. A download asked for during a run stops the run with the pending command 33032;
// the main window calls Download again once the stop is reported, and the run resumes after it.
class CCoprocDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 285
    };
    static constexpr int IDC_BOARD = 1923;
    static constexpr int IDC_ADDRESS = 1924;
    static constexpr int IDC_ADDRESS_SPIN = 1925;
    static constexpr int IDC_VALUE = 1926;
    static constexpr int IDC_VERSION = 1920;
    static constexpr int IDC_FRAMEWORK = 1927;
    static constexpr int IDC_TIMESTAMP = 1921;
    static constexpr int IDC_USER_VERSION = 1935;
    static constexpr int IDC_USER_SIGNATURE = 1934;
    static constexpr int IDC_DOWNLOAD = 1918;
    static constexpr int IDC_RESET = 1919;
    static constexpr int IDC_READ = 1922;
    static constexpr int IDC_WRITE = 1928;
    static constexpr int IDC_SAVE = 1930;
    static constexpr int IDC_LOAD = 1931;
    static constexpr int IDC_VIEW = 1929;

    static constexpr std::uint32_t kRegisterCount = 0x4000;
    // The board register whose bit 2 drives the coprocessor's reset pin (low active).
    static constexpr std::uint32_t kResetRegister = 43;
    static constexpr std::uint32_t kResetBit = 1u << 2;

    explicit CCoprocDlg(QWidget* parent = nullptr);
    ~CCoprocDlg() override;

    std::int32_t BoardIndex = 0;
    std::uint32_t Address = 0;
    CWindowPos* m_pWindowPos = nullptr;

    void SelectBoard(int index);
    bool EnsureBoardHandle();
    bool ReadCpfRegister(std::uint32_t address, std::uint32_t& value);
    bool WriteCpfRegister(std::uint32_t address, std::uint32_t value);
    bool RefreshFpgaInfo();
    // Downloads the image path; during a run it first stops the run (see the class note).
    void Download();

    // Register maps. Reads and writes show a progress window and let the user cancel.
    bool ReadAllRegisters(CRegisterMap& map, bool& cancelled);
    bool WriteRegisterMap(const CRegisterMap& map, bool& cancelled);
    // The file format of cpfmap; a file error is shown and gives false.
    bool ReadRegisterMapFile(const std::filesystem::path& path, CRegisterMap& map);
    bool WriteRegisterMapFile(const CRegisterMap& map, const std::filesystem::path& path);

    bool IsSimulated() const { return m_simulated; }
    const std::string& ImagePath() const { return m_imagePath; }
    void SetImagePath(std::string path) { m_imagePath = std::move(path); }
    // The progress window of a map read or write while one runs, else null.
    CProgressWnd* Progress() const { return m_progress.get(); }

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnBoardChange();
    void OnDownload();
    void OnReset();
    void OnRead();
    void OnWrite();
    void OnSave();
    void OnLoad();
    void OnView();
    // Shows the progress window of a map transfer over count steps.
    void StartProgress(std::uint32_t textId, int count);
    // Pumps messages; true when the user cancelled or the window was closed meanwhile.
    bool PumpCancelled();
    void Close(int result);
    std::uint32_t SystemId() const;

    std::int32_t m_modeless = 1;
    std::int32_t m_resume = 0;
    std::string m_imagePath;
    void* m_board = nullptr;
    bool m_simulated = false;
    std::vector<std::uint32_t> m_simRegisters;
    std::unique_ptr<CProgressWnd> m_progress;
};
