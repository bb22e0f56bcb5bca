#pragma once

#include "mainwnd/ChannelPanel.h"
#include "resources/CommandIds.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class CBoard;
class IFrontPanelHost;
class QComboBox;

namespace platform {
class ControlSite;
}

// The instrument front panel on the right of the main window: Acquire, Trigger, Horizontal and
// the three Vertical panels (input, math, reference channels; each a CChannelPanel). Its controls
// are registered in the main window's control site under their template ids, so the main window,
// its commands and tests reach them by id. It writes the settings its controls stand for,
// re-derives the boards' settings they touch and asks the host for the redraw.
class CFrontPanel : public QWidget
{
    Q_OBJECT
public:
    enum : int
    {
        IDC_ACQUIRE_GROUP = 1381,
        IDC_TRIGGER_GROUP = 1382,
        IDC_HORIZONTAL_GROUP = 1383,
        IDC_VERTICAL_GROUP = 1202,
        IDC_RUN = cmd::Run,
        IDC_STOP = cmd::Stop,
        IDC_ACQUIRE_SETTINGS = cmd::PanelAcquireSettings,
        IDC_TRIGGER_MODE = cmd::PanelTriggerMode,
        IDC_FORCE = cmd::PanelForceTrigger,
        IDC_TRIGGER_SETTINGS = cmd::PanelTriggerSettings,
        IDC_TIMEBASE = cmd::PanelTimebase,
        IDC_TIMEBASE_PLUS = cmd::PanelTimebasePlus,
        IDC_TIMEBASE_MINUS = cmd::PanelTimebaseMinus,
        IDC_HORIZONTAL_SETTINGS = cmd::PanelHorizontalSettings,
        IDC_INPUT_TAB = 1223,
        IDC_INPUT_LABEL = 1193,
        IDC_INPUT_DISABLE = cmd::PanelDisableInput,
        IDC_INPUT_SCALE = cmd::PanelInputScale,
        IDC_INPUT_PLUS = cmd::PanelInputPlus,
        IDC_INPUT_MINUS = cmd::PanelInputMinus,
        IDC_INPUT_SETTINGS = cmd::PanelInputSettings,
        IDC_MATH_TAB = 1221,
        IDC_MATH_LABEL = 1196,
        IDC_MATH_DISABLE = cmd::PanelDisableMath,
        IDC_MATH_SCALE = cmd::PanelMathScale,
        IDC_MATH_PLUS = cmd::PanelMathPlus,
        IDC_MATH_MINUS = cmd::PanelMathMinus,
        IDC_MATH_SETTINGS = cmd::PanelMathSettings,
        IDC_REFERENCE_TAB = 1222,
        IDC_REFERENCE_LABEL = 1199,
        IDC_REFERENCE_DISABLE = cmd::PanelDisableReference,
        IDC_REFERENCE_SCALE = cmd::PanelReferenceScale,
        IDC_REFERENCE_PLUS = cmd::PanelReferencePlus,
        IDC_REFERENCE_MINUS = cmd::PanelReferenceMinus,
        IDC_REFERENCE_SETTINGS = cmd::PanelReferenceSettings,
        IDC_SIMULATOR = cmd::PanelSimulator,
    };
    // Scale combo modes.
    enum : int
    {
        ModeVolts = CChannelPanel::ModeVolts,
        ModeDb = CChannelPanel::ModeDb,
        ModePercent = CChannelPanel::ModePercent,
    };

    // Creates the controls as children of this widget and registers them in site.
    CFrontPanel(platform::ControlSite& site, IFrontPanelHost& host, QWidget* parent = nullptr);
    ~CFrontPanel() override;

    // --- refresh (called by the main window after settings or the system changed) ---
    // Run, Stop and Force by the engine's state and the trigger mode.
    void UpdateRunControls(bool running);
    void UpdateInputPanel() { m_input->Update(); }
    void UpdateMathPanel() { m_math->Update(); }
    void UpdateReferencePanel() { m_reference->Update(); }
    // Each tab in its channel's colour on the view's background.
    void UpdateTabColors();
    // The time-base combo by the view: hertz in the spectrum view, else seconds.
    void FillTimebaseCombo();
    // The trigger-mode combo with the stored mode selected.
    void FillTriggerCombo();
    // One tab per channel of the kind; the panel shows the first.
    void BuildInputTabs() { m_input->BuildTabs(); }
    void BuildMathTabs() { m_math->BuildTabs(); }
    void BuildReferenceTabs() { m_reference->BuildTabs(); }
    // Keyboard order: in each panel tab, label, Disable, combo, +, -, "...".
    void OrderPanelControls();
    // The tooltip of the controls whose tip follows the panel and the view; empty for others.
    std::string ToolTipText(int controlId) const;

    // --- control handlers ---
    void OnSelchangeTrigger();
    void OnForceTrigger();
    void OnSelchangeTimebase();
    void OnSelchangeInputTab(int index) { m_input->OnSelchangeTab(index); }
    void OnSelchangeMathTab(int index) { m_math->OnSelchangeTab(index); }
    void OnSelchangeReferenceTab(int index) { m_reference->OnSelchangeTab(index); }
    void OnDisableInput() { m_input->OnDisable(); }
    void OnDisableMath() { m_math->OnDisable(); }
    void OnDisableReference() { m_reference->OnDisable(); }
    void OnSelchangeInputScale() { m_input->OnSelchangeScale(); }
    void OnSelchangeMathScale() { m_math->OnSelchangeScale(); }
    void OnSelchangeReferenceScale() { m_reference->OnSelchangeScale(); }
    // "+" (step 1) or "-" (step -1) on a combo: the neighbouring item, as if picked.
    void StepCombo(int comboId, int step) { CChannelPanel::StepCombo(Combo(comboId), step); }

    // The selections and scale modes of the three channel panels, which keep them.
    int m_nSelectedInput = 0;
    int m_nSelectedMath = 0;
    int m_nSelectedReference = 0;
    int m_nSelectedBoard = 0;
    int m_nTimebaseMode = 0; // 0 seconds, 1 hertz
    int m_nInputScaleMode = ModeVolts;
    int m_nMathScaleMode = ModeVolts;
    int m_nReferenceScaleMode = ModeVolts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class W> W* Make(int id);
    QComboBox* Combo(int id) const;
    // Re-derives the board's settings by which (1 clock, 2 channel, 4 trigger) and marks them
    // for the engine's next configure state.
    void Rearm(CBoard* board, int which);
    CBoard* BoardOfChannel(int channel);

    platform::ControlSite& m_site;
    IFrontPanelHost& m_host;
    std::unique_ptr<CChannelPanel> m_input;
    std::unique_ptr<CChannelPanel> m_math;
    std::unique_ptr<CChannelPanel> m_reference;
};
