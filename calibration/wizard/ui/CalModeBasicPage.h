#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>

class CCalPropSheet;

// The mode page of the standard program: one of four single tasks (verify, calibrate, measure
// offset, null offset). Leaving it recomputes the sheet's task mask.
class CCalModeBasicPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 294
    };
    static constexpr int IDC_VERIFY = 2032; // 2032 + the mode index
    static constexpr int IDC_RESET = 2307;

    explicit CCalModeBasicPage(CCalPropSheet& sheet);

    std::int32_t m_modeIndex = 0; // 0 to 3: setting ModeBasic

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

private:
    // Asks, then the default settings go to "Calibrator.ini" and the sheet reloads them.
    void OnResetSettings();
    void CheckModeRadio();

    CCalPropSheet& m_sheet;
};
