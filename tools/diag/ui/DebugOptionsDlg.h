#pragma once

#include "platform/ui/Dialog.h"

// "Enter password": the prompt that guards the change from the Standard mode to a factory mode.
// The password is typed masked and compared exactly with the provisioned one; a wrong one says
// so and keeps the prompt. The typed text is never kept once the prompt ends.
class CDebugOptionsDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 296
    };
    static constexpr int IDC_PASSWORD = 2044;

    explicit CDebugOptionsDlg(QWidget* parent = nullptr);
    ~CDebugOptionsDlg() override;

protected:
    void OnOK() override;
};
