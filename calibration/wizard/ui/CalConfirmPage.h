#pragma once

#include "platform/ui/PropertyPage.h"

class CCalPropSheet;

// The selections of the run to come, for the user to check before Next starts it.
class CCalConfirmPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 264
    };
    static constexpr int IDC_MODE = 1808;
    static constexpr int IDC_CHANNEL = 1809;
    static constexpr int IDC_RANGE = 1810;
    static constexpr int IDC_IMPEDANCE = 1811;
    static constexpr int IDC_COUPLING = 1812;
    static constexpr int IDC_PLUGIN = 1813;
    static constexpr int IDC_FORMAT = 1814;
    static constexpr int IDC_SWITCH = 1815;

    explicit CCalConfirmPage(CCalPropSheet& sheet);

    bool OnSetActive() override;

private:
    CCalPropSheet& m_sheet;
};
