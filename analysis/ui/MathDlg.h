#pragma once

#include "core/ui/HtmlHelpDialog.h"
#include "platform/ColorRef.h"

#include <cstdint>

class CMathChannelConfig;
class CWindowPos;
class IMathDlgHost;
class QComboBox;

// The "Configure Math" dialog: one math channel's disabled flag, colour, line style, function,
// operands X and Y and histogram settings. Nothing reaches the settings before Apply, OK or a
// confirmed switch to another channel; the math channels read them at their next frame.
//
// The main window keeps one modeless instance (Create); closing stores the position and
// destroys the window, which announces template 140 to the main window.
class CMathDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 140
    };
    static constexpr int IDC_CHANNEL = 1141;
    static constexpr int IDC_DISABLE = 1127;
    static constexpr int IDC_COLOR = 1126;
    static constexpr int IDC_STYLE = 1132;
    static constexpr int IDC_FUNCTION = 1131;
    static constexpr int IDC_X = 1133;
    static constexpr int IDC_Y = 1134;
    static constexpr int IDC_EVENT = 1130;
    static constexpr int IDC_BINS = 1137;
    static constexpr int IDC_BINS_SPIN = 1143;
    static constexpr int IDC_LOW = 1139;
    static constexpr int IDC_LOW_SPIN = 1145;
    static constexpr int IDC_MID = 1140;
    static constexpr int IDC_MID_SPIN = 1146;
    static constexpr int IDC_HIGH = 1138;
    static constexpr int IDC_HIGH_SPIN = 1144;
    static constexpr int IDC_APPLY = 1408;
    // Labels and groups.
    static constexpr int IDC_DISPLAY_GROUP = 1413;
    static constexpr int IDC_COLOR_LABEL = 1411;
    static constexpr int IDC_STYLE_LABEL = 1412;
    static constexpr int IDC_OPTIONS_GROUP = 1414;
    static constexpr int IDC_FUNCTION_LABEL = 1149;
    static constexpr int IDC_HISTOGRAM_GROUP = 1155;
    static constexpr int IDC_EVENT_LABEL = 1150;
    static constexpr int IDC_X_LABEL = 1156;
    static constexpr int IDC_Y_LABEL = 1157;

    explicit CMathDlg(IMathDlgHost* host = nullptr, QWidget* parent = nullptr);
    ~CMathDlg() override;

    // Switches to math channel n as if the user chose it in the selector.
    void SelectChannel(int n);
    // Refills the selector with the settings' math channels, selects the current one and loads it.
    void FillChannelCombo();
    // Writes the shown values into math channel a's settings; false (nothing written) when a
    // value is out of range.
    bool Apply(int a);
    // Whether the shown values differ from the shown channel's settings; false while hidden.
    bool IsModified() const;
    int ShownChannel() const { return m_shownChannel; }

    std::int32_t StylePosition = 0;
    std::int32_t Disabled = 1;
    std::int32_t BinCount = 500;
    std::int32_t EventPosition = 0;
    double HighLevel = 90.0;
    double LowLevel = 10.0;
    double MidLevel = 50.0;
    std::int32_t FunctionPosition = 0;
    std::int32_t XPosition = 0;
    std::int32_t YPosition = 1;
    std::int32_t CurrentChannel = 0;
    platform::COLORREF Color = 0;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void LoadSettings();
    void UpdateControls();
    void OnSelchangeChannel();
    void OnColor();
    void ShowColor();
    void Close(int result);
    int SelectedFunctionId() const;
    int EditInteger(int id) const;
    QComboBox* Combo(int id) const;
    static CMathChannelConfig& Block(int a);

    IMathDlgHost* m_host;
    int m_shownChannel = 0;
};
