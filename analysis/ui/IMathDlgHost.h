#pragma once

// What the math channel dialog needs of the main window after it applied a math channel's
// settings. The main window implements it; a dialog without one (a test) skips these steps.
class IMathDlgHost
{
public:
    virtual ~IMathDlgHost() = default;
    // A math channel's disabled flag or function changed: the panels and menus follow.
    virtual void MathControlsChanged() = 0;
    // A math channel's colour changed: the panels are recoloured.
    virtual void MathColorChanged() = 0;
    // After every apply, once the boards recomputed their display decimation: the math panel,
    // a new canvas layout and a display refresh.
    virtual void MathSettingsChanged() = 0;
};
