#pragma once

#include "platform/ui/Dialog.h"
#include "tools/diag/AddressValue.h"

// The modal "CPF Registers" viewer: a register map four values a line, the first 32 registers
// grey, the next 96 dark green; "&Copy" puts the whole text on the clipboard.
class CCpfRegDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 131
    };
    static constexpr int IDC_TEXT = 1933;
    static constexpr int IDC_COPY = 1932;

    explicit CCpfRegDlg(QWidget* parent = nullptr);
    ~CCpfRegDlg() override;

    // Set before DoModal; outlives the dialog.
    const CRegisterMap* m_pMap = nullptr;

protected:
    bool OnInitDialog() override;

private:
    void OnCopy();
};
