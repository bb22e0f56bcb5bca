#pragma once

#include "core/ui/HtmlHelpDialog.h"

class CHyperLink;

// Help > About: the product and its version, the notice line, the maker's page and the
// driver library's version.
class CAboutDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 100
    };
    static constexpr int IDC_NOTICE = 1000;
    static constexpr int IDC_DRIVER = 1001;
    static constexpr int IDC_LINK = 1002;
    static constexpr int IDC_PRODUCT = 1003;
    static constexpr int IDC_ICON = 128;

    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;

private:
    CHyperLink* m_link;
};
