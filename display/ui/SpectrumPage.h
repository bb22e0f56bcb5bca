#pragma once

#include "display/ui/ViewPage.h"

#include <cstdint>
#include <string>

// The "Spectrum Analyzer" page (template 213) of the display settings sheet: the spectrum
// view's colours, graticule and expansion point, and the FFT settings, which an apply also
// gives every display channel.
class CSpectrumPage : public CViewPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 213
    };
    static constexpr int IDC_GRATICULE_STYLE = 1453;
    static constexpr int IDC_BACKGROUND = 1454;
    static constexpr int IDC_FOREGROUND = 1455;
    static constexpr int IDC_TEXT = 1456;
    static constexpr int IDC_MAX_ENTRIES = 1458;
    static constexpr int IDC_MAX_ENTRIES_SPIN = 1459;
    static constexpr int IDC_WINDOW = 1460;
    static constexpr int IDC_REFERENCE = 1461;
    static constexpr int IDC_AVERAGE = 1462;
    static constexpr int IDC_AVERAGE_SPIN = 1463;
    static constexpr int IDC_EXPANSION = 1468;
    static constexpr int IDC_EXPANSION_SPIN = 1469;

    // The FFT length steps through the powers of two 2^9 .. 2^22.
    static constexpr int kMinEntriesExponent = 9;
    static constexpr int kMaxEntriesExponent = 22;

    CSpectrumPage();
    ~CSpectrumPage() override;

    std::uint32_t ApplyPage() override;

    // "%d" below 1024, "%d K" below 1048576, else "%d M".
    static std::string EntriesText(std::int32_t entries);

    std::int32_t GraticuleStyle = 0;
    std::int32_t ExpansionPercent = 0;
    std::int32_t MaxEntries = 8192;
    std::int32_t WindowRow = 0;
    std::int32_t ReferenceRow = 0;
    std::int32_t RecordsToAverage = 1;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    std::array<platform::COLORREF*, 3> StoredColors() const override;
    bool ControlsDiffer() const override;

private:
    void EntriesStepped(int exponent);
    void ShowEntries();
};
