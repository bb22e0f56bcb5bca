#pragma once

#include "acquisition/ui/StreamWizardPage.h"

// "Select mode": the four acquisition modes of a streaming run, as radios.
class CStreamModePage : public CStreamWizardPage
{
    Q_OBJECT
public:
    // firstRadio: the radio of mode 0; modes 1..3 follow.
    CStreamModePage(int templateId, CStreamPropSheet& sheet, int firstRadio);

    std::int32_t Mode = 0;

    int RadioId(int mode) const { return m_firstRadio + mode; }

protected:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardNext() override;

private:
    int m_firstRadio;
};
