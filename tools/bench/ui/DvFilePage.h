#pragma once

#include "platform/ui/PropertyPage.h"

#include <string>

class CDvPropSheet;

// The verification wizard's file page (template 281): the capture file, "..." to browse for
// it, and the task (0: glitches and phase shifts, 1: signal periods). Next checks the file's
// header and goes to the task's options page.
class CDvFilePage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 281;
    enum : int
    {
        IDC_BROWSE = 1887,
        IDC_PATH = 1888,
        IDC_VERIFY = 2304,
        IDC_PULSE = 2305,
    };
    explicit CDvFilePage(CDvPropSheet& sheet);

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardNext() override;

    std::string Path;
    std::string BrowseFolder;
    int Task = 0;

private:
    void Browse();
    CDvPropSheet& m_wizard;
};
