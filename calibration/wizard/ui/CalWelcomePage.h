#pragma once

#include "platform/ui/PropertyPage.h"

class CCalPropSheet;

// The calibration wizard's first page: the watermark beside a large title.
class CCalWelcomePage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 259
    };
    static constexpr int IDC_TITLE = 1775;

    explicit CCalWelcomePage(CCalPropSheet& sheet);
    bool OnSetActive() override;

private:
    CCalPropSheet& m_sheet;
};
