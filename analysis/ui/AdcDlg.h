#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class IAdcDlgHost;
class QObject;
class QEvent;

// The modal "Spectrum Information" dialog: the dynamic-performance figures of one channel's
// displayed record (a board, math or reference channel) and the four analysis options. Apply
// re-runs the analysis with the edited options; OK stores them without one; Cancel and F9 close
// it without storing.
class CAdcDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 217
    };
    static constexpr int IDC_CHANNEL = 1532;
    static constexpr int IDC_RESULTS = 1543;
    static constexpr int IDC_DC_LEAKAGE = 1537;
    static constexpr int IDC_DC_LEAKAGE_SPIN = 1538;
    static constexpr int IDC_FUNDAMENTAL_LEAKAGE = 1533;
    static constexpr int IDC_FUNDAMENTAL_LEAKAGE_SPIN = 1535;
    static constexpr int IDC_HARMONIC_LEAKAGE = 1534;
    static constexpr int IDC_HARMONIC_LEAKAGE_SPIN = 1536;
    static constexpr int IDC_MAX_HARMONICS = 1539;
    static constexpr int IDC_MAX_HARMONICS_SPIN = 1540;
    static constexpr int IDC_APPLY = 1546;
    static constexpr int IDC_DATA_GROUP = StaticId(1);
    static constexpr int IDC_CHANNEL_LABEL = StaticId(2);
    static constexpr int IDC_OPTIONS_GROUP = StaticId(3);
    static constexpr int IDC_DC_LABEL = StaticId(4);
    static constexpr int IDC_FUNDAMENTAL_LABEL = StaticId(5);
    static constexpr int IDC_HARMONIC_LABEL = StaticId(6);
    static constexpr int IDC_MAX_HARMONICS_LABEL = StaticId(7);
    // Channel numbers: boards' channels, then math, then reference channels.
    static constexpr int kFirstMath = 64;
    static constexpr int kFirstReference = 72;
    static constexpr int kChannelCount = 80;
    static constexpr int kPhaseNoisePoints = 5;

    // The host must outlive the dialog.
    explicit CAdcDlg(IAdcDlgHost& host, QWidget* parent = nullptr);
    ~CAdcDlg() override;

    // The channel analysed (-1 before the first).
    int AnalysedChannel() const { return Channel; }

    std::int32_t Channel = -1;
    std::int32_t DcLeakageBins = 10;
    std::int32_t FundamentalLeakageBins = 20;
    std::int32_t HarmonicLeakageBins = 8;
    std::int32_t MaxHarmonicOrder = 5;
    std::int32_t PreferredChannel = -1;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillChannels();
    void Analyze();
    void OnChannelChange();
    void OnApply();
    void UpdateApply();
    int SelectedChannel() const;

    IAdcDlgHost& m_host;
    // The options of the last analysis (DC, fundamental, harmonic leakage, maximum order).
    std::int32_t m_used[4] = {};
};
