/*
 * Answers prompts from a queue of parsed steps instead of showing windows. Load reads the text and
 * Parse turns it into m_steps; after that Ask and RunModal compare a prompt with the front step
 * only, take that step off when it fits, and otherwise leave it and answer as Esc would. A step
 * that does not fit therefore holds back those behind it until its own prompt comes.
 * InstallFromEnvironment makes one static instance the current handler.
 */
#include "platform/ui/PromptScript.h"

#include "platform/WinParse.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Prompts.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Accepts the word only if the parse used every character, so trailing text as in "12x" refuses
// it. An empty word is refused too.
bool ReadInt(const std::string& word, int& value)
{
    std::size_t used = 0;
    value = ParseLong(word, 10, &used);
    return used == word.size() && !word.empty();
}

// Takes what is left of the line without its leading blanks; trailing blanks stay part of the
// text. Nothing left gives an empty string.
std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    const auto first = rest.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : rest.substr(first);
}

} // namespace

bool PromptScript::Load(const std::filesystem::path& file, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), error);
}

bool PromptScript::Parse(const std::string& text, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Steps gather here and replace m_steps only after the last line, so a script with a bad line
    // leaves the queue as it was.
    std::deque<Step> steps;
    while (std::getline(lines, line)) {
        ++number;
        // The file is read in binary, so a CRLF line still carries its CR here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind) || kind.front() == '#')
            continue;
        Step step;
        std::string word;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (kind == "message") {
            step.kind = Step::Kind::Message;
            if (!(in >> word) || !ReadInt(word, step.value)) {
                error = where + "message needs a result id";
                return false;
            }
            step.text = Rest(in);
        } else if (kind == "dialog") {
            step.kind = Step::Kind::Dialog;
            if (!(in >> word) || !ReadInt(word, step.value)) {
                error = where + "dialog needs a template id";
                return false;
            }
            // Actions are split at whitespace, so the text of a text: action cannot contain a
            // blank.
            while (in >> word) {
                Action action;
                // Only the first colon and the first "=" separate: "text:12=a:b=c" fills control
                // 12 with "a:b=c".
                const auto colon = word.find(':');
                const std::string verb = word.substr(0, colon);
                const std::string arg = colon == std::string::npos ? std::string() : word.substr(colon + 1);
                if (verb == "click" && ReadInt(arg, action.id)) {
                    action.click = true;
                } else if (verb == "text" && arg.find('=') != std::string::npos &&
                           ReadInt(arg.substr(0, arg.find('=')), action.id)) {
                    action.click = false;
                    action.text = arg.substr(arg.find('=') + 1);
                } else {
                    error = where + "unknown dialog action \"" + word + "\"";
                    return false;
                }
                step.actions.push_back(std::move(action));
            }
        } else if (kind == "open" || kind == "save" || kind == "folder") {
            step.kind = Step::Kind::Chooser;
            step.chooser = kind == "open" ? PromptKind::OpenFile
                                          : (kind == "save" ? PromptKind::SaveFile : PromptKind::Folder);
            step.text = Rest(in);
        } else {
            error = where + "unknown step \"" + kind + "\"";
            return false;
        }
        steps.push_back(std::move(step));
    }
    m_steps = std::move(steps);
    return true;
}

PromptScript* PromptScript::InstallFromEnvironment()
{
    const char* file = std::getenv(kEnvironmentVariable);
    if (!file || !*file)
        return nullptr;
    // Lives as long as the process: prompts may come until the very end.
    static PromptScript script;
    std::string error;
    // The handler is installed even after a failed load, so prompts are still answered at once and
    // no real window waits.
    if (!script.Load(file, error))
        Report("cannot use the script: " + error);
    SetPromptHandler(&script);
    return &script;
}

void PromptScript::Report(const std::string& line)
{
    std::fprintf(stderr, "prompt-script: %s\n", line.c_str());
    std::fflush(stderr);
}

PromptAnswer PromptScript::Ask(const Prompt& prompt)
{
    PromptAnswer answer;
    if (prompt.kind == PromptKind::MessageBox) {
        answer.result = EscapeAnswer(prompt.type);
        // The expected text may stand anywhere in the message; a step without text fits any
        // message.
        if (!m_steps.empty() && m_steps.front().kind == Step::Kind::Message &&
            prompt.text.find(m_steps.front().text) != std::string::npos) {
            answer.result = m_steps.front().value;
            m_steps.pop_front();
            Report("message \"" + prompt.text + "\" answered " + std::to_string(answer.result));
        } else {
            Report("unexpected message \"" + prompt.text + "\" answered " + std::to_string(answer.result));
        }
        return answer;
    }
    // Parse makes chooser steps only for open, save and folder, so colour and print prompts always
    // end up here as cancelled.
    if (m_steps.empty() || m_steps.front().kind != Step::Kind::Chooser ||
        m_steps.front().chooser != prompt.kind) {
        Report("unexpected chooser \"" + prompt.text + "\" cancelled");
        return answer;
    }
    // The step leaves the queue before the callback runs, so a prompt raised from inside it meets
    // the next step.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    if (!step.text.empty()) {
        if (prompt.onSelectionChanged)
            prompt.onSelectionChanged(step.text);
        answer.result = IDOK;
        answer.paths.push_back(step.text);
    }
    Report("chooser \"" + prompt.text + "\" answered \"" + step.text + "\"");
    return answer;
}

int PromptScript::RunModal(Dialog& dialog)
{
    if (m_steps.empty() || m_steps.front().kind != Step::Kind::Dialog ||
        m_steps.front().value != dialog.TemplateId()) {
        Report("unexpected dialog " + std::to_string(dialog.TemplateId()) + " cancelled");
        dialog.EndDialog(IDCANCEL);
        return IDCANCEL;
    }
    // Taken off before the actions run: a click may raise another prompt, which must find the
    // following step at the front.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    for (const Action& action : step.actions) {
        // An earlier action may have ended the dialog; the remaining ones are then dropped.
        if (!dialog.IsOpen())
            break;
        if (!dialog.Item(action.id)) {
            Report("dialog " + std::to_string(dialog.TemplateId()) + " has no control " +
                   std::to_string(action.id));
            continue;
        }
        if (action.click)
            dialog.Click(action.id);
        else
            dialog.SetItemText(action.id, action.text);
    }
    if (dialog.IsOpen())
        dialog.EndDialog(IDCANCEL);
    Report("dialog " + std::to_string(dialog.TemplateId()) + " ended " + std::to_string(dialog.Result()));
    return dialog.Result();
}

// Takes no step from the queue: the address is only reported, and the caller is told it worked.
bool PromptScript::OpenUrl(const std::string& url)
{
    Report("open \"" + url + "\"");
    return true;
}

} // namespace platform
