#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

// The reminder that a KV129 board's CPLD is out of date, with "do not show again".
class CCPLDUpdateReminderDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 336
    };
    static constexpr int IDC_DONT_SHOW = 2312;
    static constexpr int IDC_WARNING = 2313;

    explicit CCPLDUpdateReminderDlg(QWidget* parent = nullptr);

    std::int32_t m_bDontShow = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
};
