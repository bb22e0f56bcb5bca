#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <filesystem>

// The dialog base of the program's dialogs that have a help topic: F1 opens the page of the
// help context 0x20000 + template id in the language's help folder.
class CHtmlHelpDialog : public platform::Dialog
{
    Q_OBJECT
public:
    explicit CHtmlHelpDialog(int templateId, QWidget* parent = nullptr);
    ~CHtmlHelpDialog() override;

protected:
    // WM_HELP: always true, whatever became of the page.
    bool OnHelpInfo() override;
};

// The page of a help context: "<help folder>/<context in decimal>.html".
std::filesystem::path HelpTopicPath(const std::filesystem::path& helpFolder, std::uint32_t context);
// Opens the page of the context in the help folder of CGlobal in the desktop's browser; a
// missing page is logged and nothing opens. True when the page was handed over.
bool OpenHelpTopic(std::uint32_t context);
