#pragma once

#include "display/ui/ViewPage.h"

#include <cstdint>

// The "Oscilloscope" page (template 212) of the display settings sheet: the scope view's
// colours, graticule, expansion point, display style with persistence, and its trace options.
class CScopePage : public CViewPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 212
    };
    static constexpr int IDC_GRATICULE_STYLE = 1441;
    static constexpr int IDC_BACKGROUND = 1442;
    static constexpr int IDC_TEXT = 1443;
    static constexpr int IDC_FOREGROUND = 1444;
    static constexpr int IDC_DISPLAY_STYLE = 1445;
    static constexpr int IDC_PERIOD = 1446;
    static constexpr int IDC_PERIOD_SPIN = 1447;
    static constexpr int IDC_INFINITE = 1448;
    static constexpr int IDC_EXPANSION = 1450;
    static constexpr int IDC_EXPANSION_SPIN = 1451;
    static constexpr int IDC_TOOLTIPS_IN_SAMPLES = 1452;
    static constexpr int IDC_INTERPOLATE_TRIGGER = 1453;
    static constexpr int IDC_SINC = 1454;
    // The "&Period (ms)" label.
    static constexpr int IDC_PERIOD_LABEL = platform::ControlSite::StaticId(7);

    CScopePage();
    ~CScopePage() override;

    std::uint32_t ApplyPage() override;

    std::int32_t GraticuleStyle = 0;
    std::int32_t ExpansionPercent = 0;
    std::int32_t DisplayStyle = 0;
    std::uint32_t PersistTime_ms = 0;
    std::int32_t PersistForever = 0;
    std::int32_t ShowTooltipInSamples = 0;
    std::int32_t InterpolateTriggerPosition = 0;
    std::int32_t EnableSincInterpolation = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    std::array<platform::COLORREF*, 3> StoredColors() const override;
    bool ControlsDiffer() const override;

private:
    // "&Period (ms)" and "&Infinite" only for "Accumulate"; the period itself only without
    // infinite persistence.
    void EnablePersistence();
};
