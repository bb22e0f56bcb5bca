#pragma once

#include "analysis/RecordInfo.h"
#include "core/ui/HtmlHelpDialog.h"

#include <vector>

// "Select Record": the arrays found in a multi-array waveform file, one row each (name, size,
// type), from which the user picks one. Nothing is selected at first, and OK stays disabled until
// exactly one row is; a double click on a row chooses it at once.
class CRecordDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 219
    };
    static constexpr int IDC_LIST = 1624;

    explicit CRecordDlg(QWidget* parent = nullptr);

    // The caller's entries, lent for the dialog's run.
    const std::vector<CRecordInfo>* Records = nullptr;
    // The chosen row after OK; -1 for none.
    int ChosenIndex = -1;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnClickList();
    void OnDoubleClickList();
    // The first selected row, or -1, and how many are selected.
    int FirstSelected(int* count = nullptr) const;
};
