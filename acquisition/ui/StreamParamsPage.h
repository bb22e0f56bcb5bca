#pragma once

#include "acquisition/ui/StreamWizardPage.h"

// "Configure board": the sample rate, sample time, trigger position, enabled channels, file
// size and transfer rate of the run, with the horizontal, vertical and trigger tools.
class CStreamParamsPage : public CStreamWizardPage
{
    Q_OBJECT
public:
    struct Ids
    {
        int rate, rateButton, time, trigger, triggerLabel, channels, channelsButton, fileSize, transferRate,
            triggerButtonLabel, triggerButton;
    };
    CStreamParamsPage(int templateId, CStreamPropSheet& sheet, const Ids& ids);

    const Ids& ControlIds() const { return m_ids; }
    void Refresh();

protected:
    bool OnSetActive() override;
    int OnWizardBack() override;

private:
    void OpenTool(int which);

    Ids m_ids;
};
