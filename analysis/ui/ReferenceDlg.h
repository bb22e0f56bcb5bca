#pragma once

#include "core/ui/HtmlHelpDialog.h"
#include "platform/ColorRef.h"

#include <cstdint>
#include <string>

class CReferenceChannel;
class CWindowPos;
class IReferenceDlgHost;
class QComboBox;

// The "Configure Reference" tool window: one reference channel's display (disable, colour, line
// style, label, scale in the current view) and the file its waveform comes from. Applying a new
// file loads it, asking for its parameters where the reader needs them; a failed load leaves the
// channel disabled without file parameters, so that the next start does not try it again.
//
// The main window keeps one modeless instance (Create). Closing stores the position and
// destroys the window, which announces template 179.
class CReferenceDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 179
    };
    static constexpr int IDC_COLOR = 1179;
    static constexpr int IDC_BROWSE = 1180;
    static constexpr int IDC_DISABLE = 1181;
    static constexpr int IDC_SCALE = 1182;
    static constexpr int IDC_STYLE = 1183;
    static constexpr int IDC_LABEL = 1184;
    static constexpr int IDC_FILE = 1185;
    static constexpr int IDC_CHANNEL = 1186;
    static constexpr int IDC_APPLY = 1400;
    static constexpr int IDC_DISPLAY_GROUP = 1402;
    static constexpr int IDC_OPTIONS_GROUP = 1403;
    static constexpr int IDC_PROPERTIES = 1421;

    explicit CReferenceDlg(IReferenceDlgHost* host = nullptr, QWidget* parent = nullptr);
    ~CReferenceDlg() override;

    // Switches to reference channel k, asking first when edits are pending.
    void SelectChannel(int channel);
    // Refills the channel list (after the count or letters changed) and reloads the channel.
    void FillChannelCombo();
    // Writes the controls into channel c's settings, loading a new file; false when the load
    // failed or the user cancelled it.
    bool Apply(int channel);
    bool IsModified() const;
    int ShownChannel() const { return m_shownChannel; }

    std::int32_t SelectedChannel = 0;
    std::int32_t Disabled = 0;
    std::int32_t StylePosition = 0;
    std::string Label;
    std::string Path;
    std::int32_t ScalePosition = 0;
    platform::COLORREF Color = 0;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void FillChannels();
    void LoadChannel();
    void UpdateControls();
    void OnSelchangeChannel();
    void OnColor();
    void OnBrowse();
    void OnProperties();
    void ShowColor();
    bool SpectrumView() const;
    void Close(int result);
    QComboBox* Combo(int id) const;

    IReferenceDlgHost* m_host;
    int m_shownChannel = 0;
    std::string m_shownPath; // the path last shown or exchanged
};
