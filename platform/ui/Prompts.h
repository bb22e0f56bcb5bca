#pragma once

#include "platform/Export.h"
#include "platform/ui/PromptHandler.h"

#include <optional>
#include <string>
#include <string_view>

// The front ends of the prompt layer. Callable from any thread: another thread's prompt is
// handed to the UI thread through the message layer and waits there for the answer.
namespace platform {

KORVEL_API PromptAnswer Ask(Prompt prompt);

// What Esc or closing the window answers a message box of the type (OK, No for Yes/No, Abort,
// else Cancel).
KORVEL_API int EscapeAnswer(std::uint32_t type);

// The program is ending on a termination signal, with no user to answer: the modal dialogs
// and message boxes open now (but the main window) are closed as Cancel, and from now on every
// prompt is answered as Esc would answer it and every modal dialog ends as Cancel, unshown.
// UI thread; the answers also hold for prompts of other threads.
KORVEL_API void EndPrompts(bool ended = true); // false takes it back (tests)
KORVEL_API bool PromptsEnded();

KORVEL_API int MessageBox(QWidget* parent, std::string_view text, std::string_view caption,
                          std::uint32_t type = MB_OK);
// Parented to the active window (else the main window), captioned with the application name.
KORVEL_API int AfxMessageBox(std::string_view text, std::uint32_t type = MB_OK, std::uint32_t helpId = 0);
// The file choosers; nullopt when cancelled. initialPath may name a folder or a file.
KORVEL_API std::optional<std::string> GetOpenFilePath(QWidget* parent, std::string_view title,
                                                      std::string_view initialPath, std::string_view filter);
KORVEL_API std::optional<std::string> GetSaveFilePath(QWidget* parent, std::string_view title,
                                                      std::string_view initialPath, std::string_view filter,
                                                      std::string_view defaultExt = {});

// The print dialog on printer: no selection, no page range, no print-to-file box; copies
// and collation are the printer's. False when cancelled.
KORVEL_API bool ChoosePrinter(QWidget* parent, QPrinter& printer);

// The colour chooser opened on initial (0x00BBGGRR); nullopt when cancelled.
KORVEL_API std::optional<std::uint32_t> ChooseColor(QWidget* parent, std::uint32_t initial);

KORVEL_API bool OpenUrl(const std::string& url);
// A local file or folder in the desktop's program for it.
KORVEL_API bool OpenLocalFile(const std::string& path);

// The window a prompt without a parent belongs to: the active modal dialog, the active
// window, or the main window.
KORVEL_API QWidget* DefaultPromptParent();

// "Text (*.txt)|*.txt|All (*.*)|*.*||" as Qt writes it: "Text (*.txt);;All (*.*)".
KORVEL_API std::string QtFileFilter(std::string_view filter);

} // namespace platform
