#pragma once

#include "calibration/wizard/ui/CalPluginPage.h"

// Chooses the switch matrix of a run, as the plugin page chooses the calibrator.
class CCalSwitchPluginPage : public CCalPluginPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 329
    };

    explicit CCalSwitchPluginPage(CCalPropSheet& sheet);
};
