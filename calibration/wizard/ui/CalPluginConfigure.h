#pragma once

#include "platform/Messages.h"

#include <string>

class CCalPluginInfoList;

// Shows a calibrator plugin's own configuration dialog: opens a short-lived host for the path
// (owner: the window the plugin parents its dialog to), sends CALIBRATOR_CONFIGURE and closes
// it again, which lets the plugin save its settings. Every failure is a message box; a path
// the catalogue does not hold is not loaded at all. UI thread.
void ConfigureCalibratorPlugin(const std::string& path, platform::HWND owner,
                               const CCalPluginInfoList* catalogue);
