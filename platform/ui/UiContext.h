#pragma once

#include "platform/Export.h"
#include "platform/Messages.h"

#include <cstdint>
#include <string>

class QWidget;

// What the dialogs and prompts need to know of the application: its main window and the
// registered message that announces a closed modeless window. Set by the main window.
namespace platform {

KORVEL_API void SetMainWindowHandle(HWND mainWindow);
KORVEL_API HWND MainWindowHandle();
// The main window's widget, or null.
KORVEL_API QWidget* MainWindowWidget();

// WM_DSO_DIALOG_DESTROYED: sent to the main window with the dialog's id when a modeless
// window has closed. 0 (the default) announces nothing.
KORVEL_API void SetDialogDestroyedMessage(std::uint32_t message);
KORVEL_API std::uint32_t DialogDestroyedMessage();

// The caption of message boxes that give none: the application's display name.
KORVEL_API std::string PromptCaption();

} // namespace platform
