/*
 * Replaces the main window's two collaborators in tests: a command state that answers the gating
 * rules from plain fields, and a run control that records starts and stops without an engine. A
 * test sets the fields and passes the object by its interface. Each has its own running flag;
 * pointing runningFlag at the run control's flag lets the rules see the runs it starts and stops.
 */
#pragma once

#include "mainwnd/ICommandState.h"
#include "mainwnd/IRunControl.h"
#include "platform/Messages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvel::test {

// The rules' inputs as plain fields.
struct FakeCommandState : ICommandState
{
    // The defaults describe an idle window with one board, four channels, a printer and nothing
    // captured, so a test sets just what its rule looks at.
    bool running = false;
    bool haveDisplayData = false;
    int recordCount = 0;
    bool printer = true;
    bool captureFile = false;
    bool remoteSupport = false;
    int contextChannel = 0;
    int boards = 1;
    int channels = 4;
    // Indexed by display channel: inputs below 64, math channels 64 to 71, references 72 to 79.
    std::array<bool, 80> disabled{};
    std::array<bool, 80> cursors{};
    bool horizontalCursors = false;
    int viewMode = 0;
    int meterType = 0;
    bool pluginsEnabled = false;
    bool sweep = false;
    std::uint32_t debugFlags = 0;
    int recentFiles = 0;
    bool fullScreen = false;
    int selectedBoard = 0;
    bool apiTrace = false;
    // Sized apart from the boards field, so setting an entry does not make that board exist.
    std::array<bool, 8> coprocessor{};
    // Empty means that the master board gave no answer, which is not the same as false: a rule may
    // then leave its item alone instead of greying it.
    std::optional<bool> pixfold = true;
    std::optional<bool> autoDma = true;
    std::optional<bool> streaming = true;
    bool benchmark = false;
    bool pluginConfigurable = false;
    bool apiLoaded = false;
    bool apiLog = false;

    // The engine's flag comes from the run control when one is tied in.
    const bool* runningFlag = nullptr;

    bool Running() const override { return runningFlag ? *runningFlag : running; }
    bool HaveDisplayData() const override { return haveDisplayData; }
    int RecordCount() const override { return recordCount; }
    bool PrinterPresent() const override { return printer; }
    bool CaptureFileKnown() const override { return captureFile; }
    bool RemoteSupportFound() const override { return remoteSupport; }
    int ContextChannel() const override { return contextChannel; }
    int BoardCount() const override { return boards; }
    int ChannelCount() const override { return channels; }
    // The context channel may name no channel, such as 80; that answers false and does not read
    // past the array.
    bool ChannelDisabled(int c) const override { return c >= 0 && c < 80 && disabled[c]; }
    bool ChannelShowsCursors(int c) const override { return c >= 0 && c < 80 && cursors[c]; }
    bool HorizontalCursorsShown() const override { return horizontalCursors; }
    int ViewMode() const override { return viewMode; }
    int MeterType() const override { return meterType; }
    bool PluginsEnabled() const override { return pluginsEnabled; }
    bool SweepEnabled() const override { return sweep; }
    std::uint32_t DebugFlags() const override { return debugFlags; }
    int RecentFileCount() const override { return recentFiles; }
    bool FullScreen() const override { return fullScreen; }
    int SelectedBoard() const override { return selectedBoard; }
    bool ApiTraceOn() const override { return apiTrace; }
    bool BoardHasCoprocessor(int b) const override { return b >= 0 && b < 8 && coprocessor[b]; }
    std::optional<bool> MasterSupportsPixfold() const override { return pixfold; }
    std::optional<bool> MasterSupportsAutoDma() const override { return autoDma; }
    std::optional<bool> MasterStreamingCapable() const override { return streaming; }
    bool BenchmarkCapable() const override { return benchmark; }
    bool SelectedPluginConfigurable() const override { return pluginConfigurable; }
    bool ApiLibraryLoaded() const override { return apiLoaded; }
    bool ApiLogExists() const override { return apiLog; }
};

// The engine as the main window sees it: a stop of a run posts the acquisition-stopped
// message with the pending command to the window's handle, a stop of an idle engine posts
// nothing.
struct FakeRunControl : IRunControl
{
    // The members stand in the order of StartAcquisition's parameters, as that call fills them by
    // position.
    struct Start
    {
        int records, transfers, count, save, value;
        bool operator==(const Start&) const = default;
    };

    bool running = false;
    // Handed out by reference, so what the caller writes through ResumeRun shows here.
    int resume = 0;
    // When false, a stop during a run fails: running stays true and no message is posted.
    bool stopSucceeds = true;
    // Set this and stoppedMessage before a run is stopped, since the message goes to this handle.
    platform::HWND window = nullptr;
    std::uint32_t stoppedMessage = 0;
    // Holds the pending command of each stop request, also of those made while idle and those that
    // fail, as it is recorded before the outcome is decided.
    std::vector<std::uint64_t> stops;
    std::vector<Start> starts;

    bool AcquisitionRunning() const override { return running; }
    bool StopAcquisition(std::uint64_t pending, std::int64_t value) override
    {
        stops.push_back(pending);
        if (!running)
            return true;
        if (!stopSucceeds)
            return false;
        // Cleared before the post, so the handler of the message already finds the engine idle.
        running = false;
        platform::PostMessage(window, stoppedMessage, static_cast<std::uintptr_t>(pending),
                              static_cast<std::intptr_t>(value));
        return true;
    }
    int StartAcquisition(int records, int transfers, int count, int save, int value) override
    {
        // A start during a run is not refused; it is recorded like the others.
        starts.push_back({records, transfers, count, save, value});
        running = true;
        return 1;
    }
    int& ResumeRun() override { return resume; }
};

} // namespace korvel::test
