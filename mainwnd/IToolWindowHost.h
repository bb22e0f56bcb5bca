#pragma once

// What the settings tool windows (trigger, horizontal, vertical, sweep) need of the main window
// after they changed a board's settings. The main window implements it; a tool run without one
// (a wizard page's modal use in a test) skips these steps.
class IToolWindowHost
{
public:
    virtual ~IToolWindowHost() = default;
    // Moves the board's trigger-level markers and refreshes the open trigger tool.
    virtual void ToolUpdateTriggerMarkers(int board) = 0;
    virtual void ToolUpdateTriggerColor() = 0;
    // Highlights (or clears) a trigger-level marker of the canvas: 2 × board + engine.
    virtual void ToolHighlightTriggerLevel(int marker, bool on) = 0;
    // CStateMachine::Refresh without reset.
    virtual void ToolRefreshDisplay() = 0;
    // After a channel's settings changed: its range from its scale and probe, the system's
    // sample rate, the panels' colours and states.
    virtual void ToolSetRangeFromScale(int channel) = 0;
    virtual void ToolUpdateSampleRate() = 0;
    virtual void ToolUpdateAllPanels() = 0;
    // The input tool applied: panels, persistence, redraw, and the open input tools reload.
    virtual void ToolInputSettingsChanged() = 0;
};
