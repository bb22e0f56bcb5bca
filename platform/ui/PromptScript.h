#pragma once

#include "platform/Export.h"
#include "platform/ui/PromptHandler.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Answers the program's prompts from a script file, so that a run without a user (an
// end-to-end test starting the real program) never waits. One step per line, in the order the
// prompts come; blank lines and lines starting with "#" are skipped:
//
//   message <result id> [text the box must contain]
//   dialog <template id> [click:<control id>] [text:<control id>=<text>] ...
//   open <path> | save <path> | folder <path>      (no path: cancelled)
//
// A dialog step clicks and fills the controls in order; a dialog its steps left open is
// cancelled. A prompt the script does not expect (or of another kind, or a box without the
// expected text) is answered as Esc would answer it. Every prompt is reported on stderr as
// "prompt-script: ...", so a test reads what was asked.
class KORVEL_API PromptScript final : public PromptHandler
{
public:
    static constexpr const char* kEnvironmentVariable = "KORVEL_PROMPT_SCRIPT";

    // False with the reason when a line cannot be read.
    bool Load(const std::filesystem::path& file, std::string& error);
    bool Parse(const std::string& text, std::string& error);

    // When KORVEL_PROMPT_SCRIPT names a file: loads it and installs it as the prompt handler
    // for the rest of the process. A script that does not load is reported and answers every
    // prompt as unexpected. Null when the variable is not set.
    static PromptScript* InstallFromEnvironment();

    PromptAnswer Ask(const Prompt& prompt) override;
    int RunModal(Dialog& dialog) override;
    bool OpenUrl(const std::string& url) override;

    bool Done() const { return m_steps.empty(); }

private:
    struct Action
    {
        bool click = true;
        int id = 0;
        std::string text;
    };
    struct Step
    {
        enum class Kind
        {
            Message,
            Dialog,
            Chooser
        } kind = Kind::Message;
        int value = 0; // message result or dialog template
        std::string text;
        PromptKind chooser = PromptKind::OpenFile;
        std::vector<Action> actions;
    };

    static void Report(const std::string& line);

    std::deque<Step> m_steps;
};

} // namespace platform
