#pragma once

#include <vector>

class CBoard;

// What the front panel asks of the main window that holds it: the open system, the engine and
// the canvas, and the main-window routines its controls share with the menus and tool windows.
class IFrontPanelHost
{
public:
    virtual ~IFrontPanelHost() = default;

    // The boards of the open system, master first; empty while none is open.
    virtual std::vector<CBoard*> PanelBoards() = 0;
    virtual bool PanelAcquisitionRunning() = 0;
    // CStateMachine::Refresh without reset.
    virtual void PanelRefresh() = 0;
    // The canvas's m_ClearPersistence, CCanvas::UpdateHorizontalSpan(false), and the highlight
    // of a display channel whose scale the user just changed.
    virtual void PanelClearPersistence() = 0;
    virtual void PanelUpdateHorizontalSpan() = 0;
    virtual void PanelMarkScaleChange(int displayChannel) = 0;
    // CBoardSystem::ForceTrigger; false when it failed.
    virtual bool PanelForceTrigger() = 0;
    virtual bool PanelReferenceHasData(int reference) = 0;

    virtual void UpdateSampleRate() = 0;
    virtual void SetRangeFromScale(int channel) = 0;
    virtual void UpdateControls() = 0;

    // A button that runs a main-window command: Run, Stop, the "..." buttons, Simulator...
    virtual void PanelCommand(int controlId) = 0;
    // A panel control changed a setting that open tool windows show: the control and the
    // channel of its panel (input, math or reference index).
    virtual void PanelChanged(int controlId, int channel) = 0;
};
