#pragma once

#include "core/ui/HtmlHelpDialog.h"
#include "platform/ColorRef.h"

#include <cstdint>
#include <string>

class CWindowPos;
class IToolWindowHost;
class QComboBox;

// The "Configure Input" tool window: one input channel of the open system at a time (channel
// index = board × channels per board + channel), its display (colour, style, label), whether
// it is disabled, and its input options (scale, probe, impedance, coupling, range, bandwidth),
// which can go to every channel at once. Applying rearms the owning boards' channel and
// trigger parameters without stopping a run. Modeless from the main window (one instance,
// template 143 announced when it closes), modal from the wizards.
class CVerticalDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 143
    };
    static constexpr int IDC_CHANNEL = 1261;
    static constexpr int IDC_DISABLE = 1252;
    static constexpr int IDC_DISPLAY_GROUP = 1398;
    static constexpr int IDC_COLOR_LABEL = 1390;
    static constexpr int IDC_COLOR = 1249;
    static constexpr int IDC_STYLE_LABEL = 1391;
    static constexpr int IDC_STYLE = 1259;
    static constexpr int IDC_LABEL_LABEL = 1392;
    static constexpr int IDC_LABEL = 1260;
    static constexpr int IDC_OPTIONS_GROUP = 1399;
    static constexpr int IDC_SCALE_LABEL = 1393;
    static constexpr int IDC_SCALE = 1258;
    static constexpr int IDC_PROBE_LABEL = 1394;
    static constexpr int IDC_PROBE = 1254;
    static constexpr int IDC_IMPEDANCE_LABEL = 1395;
    static constexpr int IDC_IMPEDANCE = 1256;
    static constexpr int IDC_COUPLING_LABEL = 1396;
    static constexpr int IDC_COUPLING = 1255;
    static constexpr int IDC_RANGE_LABEL = 1397;
    static constexpr int IDC_RANGE = 1257;
    static constexpr int IDC_BANDWIDTH_LABEL = 1400;
    static constexpr int IDC_BANDWIDTH = 1262;
    static constexpr int IDC_RANGE_FROM_SCALE = 1253;
    static constexpr int IDC_APPLY_ALL = 1263;
    static constexpr int IDC_APPLY = 1386;

    explicit CVerticalDlg(IToolWindowHost* host = nullptr, QWidget* parent = nullptr);
    ~CVerticalDlg() override;

    // Reloads the controls from the selected channel's settings.
    void LoadChannel();
    // Refills the channel list and reloads.
    void Refresh();
    // Switches to another channel, asking first when edits are pending.
    void SelectChannel(int channel);
    bool Apply(int channel);
    bool IsModified() const;
    int LoadedChannel() const { return m_loadedChannel; }

    std::int32_t ChannelIndex = 0;
    std::int32_t StylePosition = 0;
    std::string Label;
    std::int32_t Disabled = 0;
    std::int32_t RangeFromScale = 0;
    std::int32_t ImpedanceId = 2;
    std::int32_t CouplingPosition = 0;
    std::int32_t ScalePosition = 0;
    std::int32_t BandwidthPosition = 0;
    std::int32_t ApplyToAll = 0;
    platform::COLORREF Color = 0;
    double ProbeAttenuation = 1.0;
    std::int32_t InputRangeId = 0;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void FillChannels();
    void FillCouplings();
    void FillImpedances();
    void FillInputRanges();
    void UpdateControls();
    void ApplyChannel(int channel);
    void OnSelchangeChannel();
    void OnSelchangeProbe();
    void OnSelchangeImpedance();
    void OnSelchangeRange();
    void OnColor();
    void ShowColor();
    QComboBox* Combo(int id) const;
    bool Checked(int id) const;

    IToolWindowHost* m_host;
    int m_loadedChannel = 0;
    bool m_bandwidthSupported = false;
};
