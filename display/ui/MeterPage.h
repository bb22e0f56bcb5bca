#pragma once

#include "display/ui/ViewPage.h"

#include <cstdint>

// The "Voltmeter" page (template 214) of the display settings sheet: the meter view's
// colours, its accumulate time and the highlighted value.
class CMeterPage : public CViewPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 214
    };
    static constexpr int IDC_ACCUMULATE_TIME = 1465;
    static constexpr int IDC_HIGHLIGHTED = 1466;
    static constexpr int IDC_BACKGROUND = 1467;
    static constexpr int IDC_ACCUMULATE_SPIN = 1470;
    static constexpr int IDC_FOREGROUND = 1471;
    static constexpr int IDC_TEXT = 1472;

    CMeterPage();
    ~CMeterPage() override;

    std::uint32_t ApplyPage() override;

    std::uint32_t MeterUpdateTime_ms = 0;
    std::int32_t MeterType = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    std::array<platform::COLORREF*, 3> StoredColors() const override;
    bool ControlsDiffer() const override;
};
