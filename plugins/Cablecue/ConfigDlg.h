#pragma once

#include "platform/ui/Dialog.h"

namespace cablecue {

// "Manual Switch Plugin" (template 26026): the manual switch has nothing to configure; the
// dialog holds only OK and Cancel.
class CConfigDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 26026
    };

    explicit CConfigDlg(QWidget* parent = nullptr);
};

} // namespace cablecue
