#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CChannelConfig;
class CWindowPos;
class QComboBox;

// The modeless "Digital Filter" dialog: the FIR filter settings of one input channel at a time
// (on or off, software or the board's FPGA, type, window, length or the Kaiser figures, the
// transition frequencies in percent of the sample rate). Apply writes them into the channel's
// settings and marks them changed, last, so the board designs the filter when it next configures
// an acquisition. "&Properties..." designs the shown filter at once and charts its response.
//
// The main window keeps one instance (Create); closing it destroys the window, which announces
// template 314.
class CFilterDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 314
    };
    static constexpr int IDC_DISABLE = 2211;
    static constexpr int IDC_CHANNEL = 2205;
    static constexpr int IDC_MODE = 2204;
    static constexpr int IDC_TYPE = 2186;
    static constexpr int IDC_WINDOW = 2191;
    static constexpr int IDC_LENGTH = 2190;
    static constexpr int IDC_LENGTH_SPIN = 2192;
    static constexpr int IDC_FREQ1 = 2193;
    static constexpr int IDC_FREQ1_SPIN = 2194;
    static constexpr int IDC_FREQ2 = 2195;
    static constexpr int IDC_FREQ2_SPIN = 2196;
    static constexpr int IDC_WIDTH = 2201;
    static constexpr int IDC_WIDTH_SPIN = 2202;
    static constexpr int IDC_RIPPLE = 2198;
    static constexpr int IDC_RIPPLE_SPIN = 2199;
    static constexpr int IDC_PROPERTIES = 2206;
    static constexpr int IDC_APPLY = 2207;
    // The labels, numbered in creation order.
    static constexpr int IDC_CHANNEL_LABEL = StaticId(1);
    static constexpr int IDC_MODE_LABEL = StaticId(2);
    static constexpr int IDC_TYPE_LABEL = StaticId(3);
    static constexpr int IDC_WINDOW_LABEL = StaticId(4);
    static constexpr int IDC_LENGTH_LABEL = StaticId(5);
    static constexpr int IDC_FREQ1_LABEL = StaticId(6);
    static constexpr int IDC_FREQ2_LABEL = StaticId(7);
    static constexpr int IDC_WIDTH_LABEL = StaticId(8);
    static constexpr int IDC_RIPPLE_LABEL = StaticId(9);

    explicit CFilterDlg(QWidget* parent = nullptr);
    ~CFilterDlg() override;

    // Shows the settings of channel Channel.
    void LoadChannelSettings();
    // Checks the shown values and writes them into channel's settings; false (after a message,
    // the focus on the offending control, nothing written) when one is refused.
    bool ApplyChannelSettings(int channel);
    // Whether the shown values differ from the shown channel's settings; false while hidden.
    bool IsModified() const;
    int ShownChannel() const { return m_shownChannel; }

    std::int32_t Length = 39;
    double TransFreq1 = 10.0;
    double TransFreq2 = 20.0;
    std::int32_t Type = 0;
    std::int32_t Window = 3;
    double TransWidth = 1.0;
    double Ripple = 1.0;
    std::int32_t Mode = 0;
    std::int32_t Channel = 0;
    std::int32_t Disabled = 1;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void FillModes();
    void FillWindows(int mode);
    void UpdateStates();
    void OnModeChange();
    void OnChannelChange();
    void OnProperties();
    // Frequencies the type uses must lie below half the sample rate.
    bool CheckNyquist();
    bool Refuse(const std::string& text, int focusId);
    void Close(int result);
    double EditNumber(int id) const;
    QComboBox* Combo(int id) const;
    CChannelConfig* Record(int channel) const;

    int m_shownChannel = 0;
    int m_previousMode = -1;
};
