// The canvas's right click: which popup of menu 184 the item under the mouse opens, how its
// first entry reads, its default entry, and the channel or board the main window's commands of
// that popup act on (ContextChannel). The widget builds and tracks the popup. UI thread only.
#include "display/Canvas.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "display/ICanvasHost.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"

#include <algorithm>

namespace {

// The right and bottom edges are excluded, as in Rect itself, so an empty rectangle contains no
// point.
bool Contains(const CCanvas::Rect& r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// The values go out unchanged in ContextMenuChoice::popup as positions in the menu, so they must
// follow its order; the gaps are positions this code does not open.
enum Popup : int
{
    PopupVertical = 0,
    PopupHorizontal = 1,
    PopupAcquire = 2,
    PopupGraticule = 3,
    PopupPlugin = 5,
    PopupTrigger = 7,
    PopupMeter = 8,
    PopupScroll = 9,
    PopupView = 10,
};

} // namespace

// Works in two stages: the frame's hot regions pick the popup, or failing that a trigger marker, a
// trace or the place clicked; then the switch fills in texts and defaults. The fallback ends at
// the graticule popup, so the returned popup is never -1.
CCanvas::ContextMenuChoice CCanvas::OnContextMenu(QPoint point)
{
    const CConfig& config = CConfig::Instance();
    // One copy serves every test below, so regions, layout, markers and record facts belong to the
    // same frame even if the worker swaps meanwhile.
    const FrontFrame F = TakeFront();
    const bool meter = config.ViewMode == 2;
    ContextMenuChoice choice;
    // Aliases into the result: assigning p or n below fills choice directly.
    int& p = choice.popup;
    int& n = choice.index;
    int hitRegion = -1;
    // Regions can overlap, so a hit that opens nothing, such as HotPlot, does not end the search;
    // it resumes at the next index until a popup is chosen.
    for (int r = HitRegion(F.hot, point); r >= 0 && p < 0; r = HitRegion(F.hot, point, r + 1)) {
        hitRegion = r;
        // The marker, scale, cursor and read-out tables share one order (64 board channels, 8
        // math, 8 reference), so subtracting the table's start gives the trace number. Cursors
        // take two entries per trace: region 219 gives (219 - 91) / 2 = 64, the first math
        // channel.
        if (r < HotOverviewWindow)
            p = meter ? PopupMeter : PopupVertical, n = r;
        else if (r >= HotChannelScale && r < HotMathHorizontalScale)
            p = PopupVertical, n = r - HotChannelScale;
        else if (r >= HotChannelCursorReadout && r < HotChannelScale)
            p = PopupVertical, n = r - HotChannelCursorReadout;
        else if (r >= HotChannelCursor && r < HotExpansionMark)
            p = PopupVertical, n = (r - HotChannelCursor) / 2;
        else if (r >= HotMathHorizontalScale && r < HotScalePrevious)
            p = PopupHorizontal, n = r - HotMathHorizontalScale;
        else if (meter && r >= HotMeterReadout && r < HotTemperature)
            p = PopupMeter, n = r - HotMeterReadout;
        else if (r == HotHorizontalScale || r == HotClockSource || r == HotPlotCursor ||
                 r == HotPlotCursor + 1 || r == HotTriggerPosition || r == HotTriggerDelay ||
                 r == HotSampleRate || r == HotCursorReadout || r == HotMathCursorReadout)
            p = PopupHorizontal;
        else if (r == HotPlugin)
            p = PopupPlugin;
        else if ((r >= HotTransfer && r <= HotAcquireState) || r == HotSamples)
            p = PopupAcquire;
        else if (r == HotOverviewExpansion || r == HotExpansionMark || r == HotExpansionReadout)
            p = PopupView;
        else if (r >= HotOverviewCursor && r <= HotTriggerDelayMark)
            p = PopupScroll;
    }
    // Drops a region that was hit but opened nothing, so hitRegion names only the region that
    // chose the popup.
    if (p < 0) {
        hitRegion = -1;
        const Layout& L = F.layout;
        const bool inPlot = point.x() >= L.plotLeft && point.x() <= L.plotRight && point.y() >= L.plotTop &&
                            point.y() <= L.plotBottom;
        const int marker = HitMarker(F, point);
        // A marker wins over a trace beneath it, and traces count only inside the plot.
        const int trace = marker < 0 && inPlot ? TraceHit(point, F) : -1;
        // Each board has two consecutive markers: 6 and 7 both give board 3.
        if (marker >= 0)
            p = PopupTrigger, n = marker / 2;
        else if (trace >= 0)
            p = PopupVertical, n = trace;
        else
            p = Contains(L.overviewBar, point) ? PopupScroll : PopupGraticule;
    }

    // A zero letter in the configuration means the fallback: offset 2 from 'A' gives 'C'.
    const auto letter = [](char first, char fallback, int offset) {
        return static_cast<char>((first ? first : fallback) + offset);
    };
    CGlobal& global = CGlobal::Instance();
    // The scroll and graticule popups take the default branch: no first text, no default entry,
    // and ContextChannel keeps its earlier value.
    switch (p) {
    case PopupVertical: {
        if (n < CDisplaySettings::kFirstMath)
            choice.firstText = FormatResString(sid::ConfigureChannel, n + 1);
        else if (n < CDisplaySettings::kFirstReference)
            choice.firstText =
                FormatResString(sid::ConfigureMathChannel,
                                letter(config.FirstChannelLetter, 'A', n - CDisplaySettings::kFirstMath));
        else
            choice.firstText = FormatResString(
                sid::ConfigureReferenceChannel,
                letter(config.FirstReferenceLetter, 'R', n - CDisplaySettings::kFirstReference));
        choice.firstText += "...";
        choice.defaultId = cmd::ContextConfigure;
        global.ContextChannel = n;
        // Save as reference, for board and math channels.
        if (n < CDisplaySettings::kFirstReference) {
            choice.saveAsReference = true;
            choice.saveAsTitle = LoadResString(sid::SaveAsReferenceMenu);
            // Limited to the number of command ids, so each listed reference has one; a negative
            // count lists none.
            const int references =
                std::clamp(config.ReferenceChannelCount, 0, cmd::ContextSaveAsReference.Count());
            for (int k = 0; k < references; ++k)
                choice.referenceTexts.push_back(
                    FormatResString(sid::ReferenceShortLabel, letter(config.FirstReferenceLetter, 'R', k)));
            // The null test must stay first, as the later terms dereference ch.
            const CChannelConfig* ch = config.GetTrace(n);
            bool enabled = ch && !ch->Disabled && !Host().IsAcquisitionRunning() && Host().HaveDisplayData();
            if (n >= CDisplaySettings::kFirstMath) {
                const int operation = config.MathChannels[n - CDisplaySettings::kFirstMath].OperationId;
                enabled = enabled && operation >= 0 && operation <= 2; // sum, difference, product
            }
            choice.saveAsEnabled = enabled;
        }
        break;
    }
    case PopupHorizontal:
        choice.defaultId = cmd::ContextConfigureHorizontal;
        break;
    case PopupAcquire:
        // Browsing is the default only on the record counter, with data present and at least two
        // records in the frame shown.
        choice.defaultId =
            hitRegion == HotRecordCounter && Host().HaveDisplayData() && F.facts.recordCount >= 2
                ? cmd::ContextBrowseRecords
                : cmd::ContextConfigureAcquire;
        break;
    case PopupPlugin:
        choice.defaultId = config.EnablePlugins && Host().IsSelectedPluginConfigurable()
                               ? cmd::ContextConfigureActivePlugin
                               : cmd::ContextConfigurePlugins;
        break;
    case PopupTrigger:
        choice.firstText = FormatBoardResString(sid::ConfigureBoardTrigger, n) + "...";
        choice.defaultId = cmd::ContextConfigureTrigger;
        // Here ContextChannel holds a board number, not a trace number as for the vertical popup.
        global.ContextChannel = n;
        break;
    case PopupMeter:
        choice.defaultId = cmd::MeterConfigure;
        global.ContextChannel = n;
        break;
    case PopupView:
        choice.defaultId = cmd::ContextConfigureView;
        break;
    default:
        break;
    }
    return choice;
}
