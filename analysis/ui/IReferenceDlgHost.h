#pragma once

class CReferenceChannel;

// What the Configure Reference window needs of the main window after it applied a channel. The
// main window implements it; a window without one (tests) skips these steps.
class IReferenceDlgHost
{
public:
    virtual ~IReferenceDlgHost() = default;
    // A colour changed: the panels repaint their channel colours.
    virtual void ReferenceUpdateAllPanels() = 0;
    // A reference channel's settings changed: panels, persistence, redraw.
    virtual void ReferenceSettingsChanged() = 0;
    // CStateMachine::Refresh without reset.
    virtual void ReferenceRefreshDisplay() = 0;
    // Reference channel k of the open board system; null when none.
    virtual CReferenceChannel* ReferenceChannel(int k) = 0;
};
