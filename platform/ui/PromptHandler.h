#pragma once

#include "platform/Export.h"
#include "platform/ui/Ids.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace platform {

class Dialog;

enum class PromptKind
{
    MessageBox,
    OpenFile,
    SaveFile,
    Folder,
    Color,
    Print,
};

// One question to the user, as the program asks it.
struct Prompt
{
    PromptKind kind = PromptKind::MessageBox;
    QWidget* parent = nullptr;
    std::string text;    // message text; the chooser's title
    std::string caption; // message box caption (the application's name when empty)
    std::uint32_t type = MB_OK;
    std::uint32_t helpId = 0;

    // File and folder choosers.
    std::string path;       // initial file or folder
    std::string filter;     // "Text files (*.txt)|*.txt|All files (*.*)|*.*||"
    std::string defaultExt; // without the dot, added to a typed name without one
    std::string status;     // the folder chooser's status line
    bool multiSelect = false;
    bool overwritePrompt = true;
    // The colour chooser's initial colour (0x00BBGGRR).
    std::uint32_t color = 0;
    // The folder chooser calls it with each newly selected folder.
    std::function<void(const std::string&)> onSelectionChanged;
    // The print dialog sets up this printer (copies, file, page) before IDOK.
    QPrinter* printer = nullptr;
};

struct PromptAnswer
{
    int result = IDCANCEL;          // IDOK ... IDCONTINUE
    std::vector<std::string> paths; // the chosen files or folder, with IDOK
    int filterIndex = 1;            // 1-based: the first filter of the list is 1
    std::uint32_t color = 0;        // the chosen colour (0x00BBGGRR), with IDOK
};

// The one way the program reaches the user on its own initiative: every message box, every
// chooser and every modal dialog goes through the current handler. The interactive handler
// shows real windows; tests install one that answers from a script.
class KORVEL_API PromptHandler
{
public:
    virtual ~PromptHandler();
    virtual PromptAnswer Ask(const Prompt& prompt) = 0;
    // Runs a modal dialog whose initialisation has been done; returns its result.
    virtual int RunModal(Dialog& dialog) = 0;
    // Opens a document or web page in the desktop's program for it (ShellExecute "open").
    virtual bool OpenUrl(const std::string& url) = 0;
};

// Installs a handler (null: the interactive one) and returns the previous one.
KORVEL_API PromptHandler* SetPromptHandler(PromptHandler* handler);
KORVEL_API PromptHandler& CurrentPromptHandler();
KORVEL_API PromptHandler& InteractivePromptHandler();

} // namespace platform
