#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/PromptHandler.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPrinter;

namespace korvel::test {

// Answers the program's prompts from a script, in order, for its lifetime. A prompt the
// script does not expect, or of another kind, fails the test and is answered with Cancel; a
// scripted answer left unused fails the test when the script ends. Every prompt is recorded.
class ScriptedPrompts : public platform::PromptHandler
{
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    // The next message box answers result; when expectedText is given, the box's text must
    // contain it.
    ScriptedPrompts& Answer(int result, std::string expectedText = {});
    // The next file or folder chooser picks the paths (IDOK), or is cancelled when empty.
    ScriptedPrompts& Choose(platform::PromptKind kind, std::vector<std::string> paths);
    // The next colour chooser picks the colour (IDOK), or is cancelled without one.
    ScriptedPrompts& ChooseColor(std::optional<std::uint32_t> color);
    // The next print dialog: setUp fills the printer in and answers true for OK.
    ScriptedPrompts& Print(std::function<bool(QPrinter&)> setUp);
    // The next modal dialog must have this template id; drive sets its controls and presses
    // its buttons. A dialog still open after drive fails the test and is cancelled. Answers
    // scripted inside drive come before the steps scripted after the dialog.
    ScriptedPrompts& Dialog(int templateId, std::function<void(platform::Dialog&)> drive);

    const std::vector<platform::Prompt>& Asked() const { return m_asked; }
    const std::vector<int>& DialogsRun() const { return m_dialogs; }
    const std::vector<std::string>& OpenedUrls() const { return m_urls; }
    bool Done() const { return m_steps.empty(); }

    platform::PromptAnswer Ask(const platform::Prompt& prompt) override;
    int RunModal(platform::Dialog& dialog) override;
    bool OpenUrl(const std::string& url) override;

private:
    struct Step
    {
        enum class Kind
        {
            Message,
            Chooser,
            Dialog
        } kind = Kind::Message;
        int result = 0;
        std::string expectedText;
        platform::PromptKind chooser = platform::PromptKind::OpenFile;
        std::vector<std::string> paths;
        std::optional<std::uint32_t> color;
        int templateId = 0;
        std::function<void(platform::Dialog&)> drive;
        std::function<bool(QPrinter&)> print;
    };

    void Push(Step step);
    void PopFront();

    platform::PromptHandler* m_previous;
    std::size_t m_insertAt = 0; // while a dialog is driven: where its own steps go
    bool m_driving = false;
    std::deque<Step> m_steps;
    std::vector<platform::Prompt> m_asked;
    std::vector<int> m_dialogs;
    std::vector<std::string> m_urls;
};

// The handler every test starts with: any prompt fails the test and is cancelled, so nothing
// ever waits for a user. Installed by the test main.
class StrictPrompts : public platform::PromptHandler
{
public:
    platform::PromptAnswer Ask(const platform::Prompt& prompt) override;
    int RunModal(platform::Dialog& dialog) override;
    bool OpenUrl(const std::string& url) override;
};

} // namespace korvel::test
