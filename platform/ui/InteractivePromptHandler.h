#pragma once

#include "platform/ui/PromptHandler.h"

namespace platform {

// Real windows: Qt message boxes and file dialogs, the dialog's own event loop, and the
// desktop's opener.
class InteractivePromptHandlerImpl final : public PromptHandler
{
public:
    PromptAnswer Ask(const Prompt& prompt) override;
    int RunModal(Dialog& dialog) override;
    bool OpenUrl(const std::string& url) override;

private:
    static PromptAnswer AskMessage(const Prompt& prompt);
    static PromptAnswer AskFile(const Prompt& prompt);
    static PromptAnswer AskFolder(const Prompt& prompt);
    static PromptAnswer AskColor(const Prompt& prompt);
    static PromptAnswer AskPrinter(const Prompt& prompt);
};

} // namespace platform
