#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>
#include <functional>

class CWindowPos;
class QComboBox;

// The "Configure Simulator" tool window: the simulated signal of one input channel (waveform,
// frequency, amplitude, offset, noise and the modulation), each value in the unit the user
// picked. Applying writes the channel's simulated-signal settings, publishes the snapshot of the
// channel's own board for its capture thread and asks for a redraw, so a running acquisition
// shows the change in its next captures without stopping.
//
// The main window keeps one modeless instance (Create) and switches its channel
// (SelectChannel). Closing stores the position and destroys the window, which announces
// template 216 to the main window.
class CSimulatorDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 216
    };
    static constexpr int IDC_CHANNEL = 1492;
    static constexpr int IDC_FUNCTION = 1493;
    static constexpr int IDC_FREQUENCY = 1503;
    static constexpr int IDC_FREQUENCY_UNITS = 1504;
    static constexpr int IDC_AMPLITUDE = 1495;
    static constexpr int IDC_AMPLITUDE_UNITS = 1494;
    static constexpr int IDC_OFFSET = 1496;
    static constexpr int IDC_OFFSET_UNITS = 1497;
    static constexpr int IDC_NOISE = 1501;
    static constexpr int IDC_NOISE_UNITS = 1502;
    static constexpr int IDC_MODULATION = 1500;
    static constexpr int IDC_MODE_LABEL = 1514;
    static constexpr int IDC_MODE = 1507;
    static constexpr int IDC_MOD_FUNCTION_LABEL = 1510;
    static constexpr int IDC_MOD_FUNCTION = 1498;
    static constexpr int IDC_MOD_FREQUENCY_LABEL = 1511;
    static constexpr int IDC_MOD_FREQUENCY = 1505;
    static constexpr int IDC_MOD_FREQUENCY_UNITS = 1506;
    static constexpr int IDC_MOD_PERCENT_LABEL = 1512;
    static constexpr int IDC_MOD_PERCENT = 1499;
    static constexpr int IDC_MOD_PERCENT_SPIN = 1513;
    static constexpr int IDC_APPLY = 1491;

    // Unit ids: positions in the SI prefix table (3 milli, 4 none).
    static constexpr int kUnitMilli = 3;
    static constexpr int kUnitBase = 4;

    // refreshDisplay asks the engine for a redraw after an apply (none: no redraw).
    explicit CSimulatorDlg(std::function<void()> refreshDisplay = {}, QWidget* parent = nullptr);
    ~CSimulatorDlg() override;

    // Shows the current channel's settings, each value in its stored unit ("%.9g").
    void LoadChannelSettings();
    // Checks the controls' values and writes them into the channel's settings; false (nothing
    // written, the focus on the offending control) when a value is out of range.
    bool ApplyChannelSettings(int channel);
    // Whether the controls differ from the current channel's settings; false while hidden.
    bool IsModified() const;
    // Refills the channel list for the open system, keeping the current channel (channel 0 when
    // the system no longer has it), and reloads it.
    void RefreshChannelList();
    // Switches to another channel, asking first when edits are pending.
    void SelectChannel(int index);
    int LoadedChannel() const { return m_loadedChannel; }

    std::int32_t ChannelIndex = 0;
    std::int32_t FunctionIndex = 0;
    double Amplitude = 0.0;
    double Offset = 0.0;
    double Noise = 0.0;
    double Frequency = 1000.0;
    std::int32_t ModulationOn = 0;
    std::int32_t ModulationFunction = 0;
    double ModulationFrequency = 1.0;
    std::int32_t ModulationPercent = 0;
    std::int32_t ModulationMode = -1;
    std::int32_t AmplitudeUnits = kUnitMilli;
    std::int32_t OffsetUnits = kUnitMilli;
    std::int32_t NoiseUnits = kUnitMilli;
    std::int32_t FrequencyUnits = kUnitBase;
    std::int32_t ModulationFrequencyUnits = kUnitBase;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    struct UnitField;
    static const UnitField kUnitFields[5];

    void FillChannels();
    void UpdateControls();
    void OnSelchangeChannel();
    void OnSelchangeUnits(const UnitField& field);
    bool CheckRange(double value, double low, double high, int controlId, const char* unit);
    void Close(int result);
    int SelectedId(int comboId) const;
    double EditNumber(int editId) const;
    QComboBox* Combo(int id) const;

    std::function<void()> m_refreshDisplay;
    int m_loadedChannel = 0;
};
