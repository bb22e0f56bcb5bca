#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

class CBoard;
class CChannelConfig;
class CColorTabCtrl;
class IFrontPanelHost;
class QComboBox;

namespace platform {
class ControlSite;
}

// The instrument front panel on the right of the main window: Acquire, Trigger, Horizontal and
// the three Vertical panels (input, math, reference channels). Its controls are registered in
// the main window's control site under their template ids, so the main window, its commands and
// tests reach them by id. It writes the settings its controls stand for, re-derives the boards'
// settings they touch and asks the host for the redraw.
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
        IDC_RUN = 1050,
        IDC_STOP = 1051,
        IDC_ACQUIRE_SETTINGS = 1037,
        IDC_TRIGGER_MODE = 1076,
        IDC_FORCE = 1033,
        IDC_TRIGGER_SETTINGS = 1036,
        IDC_TIMEBASE = 1069,
        IDC_TIMEBASE_PLUS = 1046,
        IDC_TIMEBASE_MINUS = 1030,
        IDC_HORIZONTAL_SETTINGS = 1034,
        IDC_INPUT_TAB = 1223,
        IDC_INPUT_LABEL = 1193,
        IDC_INPUT_DISABLE = 1053,
        IDC_INPUT_SCALE = 1058,
        IDC_INPUT_PLUS = 1035,
        IDC_INPUT_MINUS = 1019,
        IDC_INPUT_SETTINGS = 1008,
        IDC_MATH_TAB = 1221,
        IDC_MATH_LABEL = 1196,
        IDC_MATH_DISABLE = 1054,
        IDC_MATH_SCALE = 1067,
        IDC_MATH_PLUS = 1044,
        IDC_MATH_MINUS = 1028,
        IDC_MATH_SETTINGS = 1017,
        IDC_REFERENCE_TAB = 1222,
        IDC_REFERENCE_LABEL = 1199,
        IDC_REFERENCE_DISABLE = 1055,
        IDC_REFERENCE_SCALE = 1070,
        IDC_REFERENCE_PLUS = 1048,
        IDC_REFERENCE_MINUS = 1032,
        IDC_REFERENCE_SETTINGS = 1049,
        IDC_SIMULATOR = 1509,
    };
    // Scale combo modes.
    enum : int
    {
        ModeVolts = 0,
        ModeDb = 1,
        ModePercent = 2,
    };

    // Creates the controls as children of this widget and registers them in site.
    CFrontPanel(platform::ControlSite& site, IFrontPanelHost& host, QWidget* parent = nullptr);
    ~CFrontPanel() override;

    // --- refresh (called by the main window after settings or the system changed) ---
    // Run, Stop and Force by the engine's state and the trigger mode.
    void UpdateRunControls(bool running);
    void UpdateInputPanel();
    void UpdateMathPanel();
    void UpdateReferencePanel();
    // Each tab in its channel's colour on the view's background.
    void UpdateTabColors();
    // The time-base combo by the view: hertz in the spectrum view, else seconds.
    void FillTimebaseCombo();
    // The trigger-mode combo with the stored mode selected.
    void FillTriggerCombo();
    // One tab per channel of the kind; the panel shows the first.
    void BuildInputTabs();
    void BuildMathTabs();
    void BuildReferenceTabs();
    // Keyboard order: in each panel tab, label, Disable, combo, +, -, "...".
    void OrderPanelControls();
    // The tooltip of the controls whose tip follows the panel and the view; empty for others.
    std::string ToolTipText(int controlId) const;

    // --- control handlers ---
    void OnSelchangeTrigger();
    void OnForceTrigger();
    void OnSelchangeTimebase();
    void OnSelchangeInputTab(int index);
    void OnSelchangeMathTab(int index);
    void OnSelchangeReferenceTab(int index);
    void OnDisableInput();
    void OnDisableMath();
    void OnDisableReference();
    void OnSelchangeInputScale();
    void OnSelchangeMathScale();
    void OnSelchangeReferenceScale();
    // "+" (step 1) or "-" (step -1) on a combo: the neighbouring item, as if picked.
    void StepCombo(int comboId, int step);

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
    void FillScaleCombo(QComboBox* combo, int mode, const CChannelConfig& record);
    void SelectTab(CColorTabCtrl* tabs, int index);

    platform::ControlSite& m_site;
    IFrontPanelHost& m_host;
    CColorTabCtrl* m_inputTabs = nullptr;
    CColorTabCtrl* m_mathTabs = nullptr;
    CColorTabCtrl* m_referenceTabs = nullptr;
    bool m_buildingTabs = false;
};
