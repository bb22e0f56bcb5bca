#pragma once

#include "platform/ColorRef.h"

#include <cstdint>
#include <functional>
#include <string>

class CChannelConfig;
class CColorTabCtrl;
class CConfig;
class IFrontPanelHost;
class QBoxLayout;
class QComboBox;
class QWidget;

namespace platform {
class ControlSite;
}

// One Vertical panel of the front panel: a tab per channel of one kind (inputs, math or
// reference channels) and, for the selected channel, its label, Disable check box, scale combo
// with "+" and "-", and "...". The input, math and reference panels are three of these; what
// sets them apart is their Kind.
class CChannelPanel
{
public:
    // Scale combo modes.
    enum : int
    {
        ModeVolts = 0,
        ModeDb = 1,
        ModePercent = 2,
    };

    struct Kind
    {
        // Control ids, in keyboard order.
        int tab, label, disable, scale, plus, minus, settings;
        // Trace-table index of channel 0 (CConfig::GetTrace) and the most channels of the kind.
        int firstTrace;
        int maxChannels;
        std::int32_t CConfig::*count;
        // Letter of channel 0; null when the channels go by number from 1.
        char CConfig::*firstLetter;
        // Label string of a channel without a name (0: the named form also then), and of a named
        // channel, which ": " and the name follow.
        std::uint32_t unnamedLabel;
        std::uint32_t namedLabel;
        // An input channel of a board: Disable clears its offsets and changes the sample rate, a
        // volts scale may pick its input range, marks the trace and rearms the board, and open tool
        // windows hear of a new scale.
        bool boardChannel;
        // Math: the function picks the units (3 FFT in dB, 4 histogram in percent), and Disable
        // changes the boards' display decimation.
        bool mathChannel;
        // Reference: the controls work only while the reference holds a waveform.
        bool needsData;
        // Logged when a volts scale of a channel that is not a board's has no 16-division range.
        const char* noRangeText;
    };

    // Re-derives the channel parameters of the board that holds an input channel.
    using RearmChannel = std::function<void(int channel)>;

    // Creates the panel's controls as children of owner, registers them in site and adds them
    // to column. selected and scaleMode are the owner's fields the panel keeps up to date.
    CChannelPanel(const Kind& kind, platform::ControlSite& site, IFrontPanelHost& host, int& selected,
                  int& scaleMode, RearmChannel rearm, QWidget* owner, QBoxLayout* column);

    // One tab per channel of the kind; the first is selected.
    void BuildTabs();
    // The label, Disable, scale combo and its enabling for the selected channel.
    void Update();
    // Each tab in its channel's colour on the view's background.
    void UpdateTabColors(platform::COLORREF background);
    // Keyboard order: tab, label, Disable, combo, +, -, "...".
    void OrderControls();

    void OnSelchangeTab(int index);
    void OnDisable();
    void OnSelchangeScale();

    // "+" (step 1) or "-" (step -1) on a combo: the neighbouring item, as if picked; nothing
    // beyond either end.
    static void StepCombo(QComboBox* combo, int step);

private:
    // The selected channel; math and reference selections are kept within their tables.
    int Index() const;
    CChannelConfig* Record(int index) const;
    std::string LabelText(int index, const CChannelConfig& record) const;
    int ScaleModeOf(int index) const;
    // Stores scale row s in the record; false when the row does not exist.
    bool ApplyScaleRow(CChannelConfig& record, int index, int s);

    const Kind& m_kind;
    platform::ControlSite& m_site;
    IFrontPanelHost& m_host;
    int& m_selected;
    int& m_scaleMode;
    RearmChannel m_rearm;
    CColorTabCtrl* m_tabs = nullptr;
    bool m_buildingTabs = false;
};
