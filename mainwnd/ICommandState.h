#pragma once

#include <cstdint>
#include <optional>

// What the main window's command rules read: the engine's flags, the settings, the board
// system and the window's own state. The main window answers from the live objects; the
// rules keep nothing.
class ICommandState
{
public:
    virtual ~ICommandState() = default;

    // Engine.
    virtual bool Running() const = 0;
    virtual bool HaveDisplayData() const = 0;
    virtual int RecordCount() const = 0;

    // Program state.
    virtual bool PrinterPresent() const = 0;
    virtual bool CaptureFileKnown() const = 0;
    virtual bool RemoteSupportFound() const = 0;
    virtual int ContextChannel() const = 0;

    // Settings of the open system.
    virtual int BoardCount() const = 0;
    virtual int ChannelCount() const = 0;
    // Display channel index: 0..63 inputs, 64..71 math, 72..79 reference.
    virtual bool ChannelDisabled(int channel) const = 0;
    virtual bool ChannelShowsCursors(int channel) const = 0;
    virtual bool HorizontalCursorsShown() const = 0;
    virtual int ViewMode() const = 0;
    virtual int MeterType() const = 0;
    virtual bool PluginsEnabled() const = 0;
    virtual bool SweepEnabled() const = 0;
    virtual std::uint32_t DebugFlags() const = 0;
    virtual int RecentFileCount() const = 0;

    // Main window.
    virtual bool FullScreen() const = 0;
    virtual int SelectedBoard() const = 0;
    virtual bool ApiTraceOn() const = 0;

    // Boards, plugins and the driver binding.
    virtual bool BoardHasCoprocessor(int board) const = 0;
    // The master board's abilities; empty when the system has no master board.
    virtual std::optional<bool> MasterSupportsPixfold() const = 0;
    virtual std::optional<bool> MasterSupportsAutoDma() const = 0;
    virtual std::optional<bool> MasterStreamingCapable() const = 0;
    virtual bool BenchmarkCapable() const = 0;
    // The plugin selected in the Plugins dialog exists and has a configuration dialog.
    virtual bool SelectedPluginConfigurable() const = 0;
    virtual bool ApiLibraryLoaded() const = 0;
    virtual bool ApiLogExists() const = 0;
};
