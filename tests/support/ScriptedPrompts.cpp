/*
 * Takes the place of the program's prompt handler and answers from a queue of steps. The scripting
 * methods build a step, hand it to Push and return the object, so calls can be chained; Ask and
 * RunModal compare the front step with what the program shows and take it off only when it
 * matches. After a mismatch the step therefore stays in front for the next prompt. While a dialog
 * is driven, new steps go ahead of the waiting ones. The strict handler at the end has no queue
 * and fails the test on every request.
 */
#include "ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <utility>

namespace korvel::test {

namespace {

const char* KindName(platform::PromptKind kind)
{
    switch (kind) {
    case platform::PromptKind::MessageBox:
        return "message box";
    case platform::PromptKind::OpenFile:
        return "open-file chooser";
    case platform::PromptKind::SaveFile:
        return "save-file chooser";
    case platform::PromptKind::Folder:
        return "folder chooser";
    case platform::PromptKind::Color:
        return "colour chooser";
    case platform::PromptKind::Print:
        return "print dialog";
    }
    // Reached for a value without a case above, so that the failure text still has a noun.
    return "prompt";
}

} // namespace

// Installing returns the handler that was active before. The destructor puts it back, so nested
// scripts must end in the reverse order of their creation.
ScriptedPrompts::ScriptedPrompts() : m_previous(platform::SetPromptHandler(this)) {}

ScriptedPrompts::~ScriptedPrompts()
{
    platform::SetPromptHandler(m_previous);
    EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " scripted answer(s) were not asked for";
}

// Outside a dialog a step goes to the end. Inside drive it goes to m_insertAt, which then moves
// on, so the steps keep the order they were written in: with X waiting, pushing A and then B gives
// A, X and then A, B, X.
void ScriptedPrompts::Push(Step step)
{
    if (m_driving)
        m_steps.insert(m_steps.begin() + static_cast<std::ptrdiff_t>(m_insertAt++), std::move(step));
    else
        m_steps.push_back(std::move(step));
}

void ScriptedPrompts::PopFront()
{
    m_steps.pop_front();
    // Taking the front step moves the others down by one, and the insert position follows. With A,
    // B, X and position 2, answering A leaves B, X and position 1, so the next push still lands
    // between B and X. At 0 there is nothing of the dialog's own in front.
    if (m_driving && m_insertAt > 0)
        --m_insertAt;
}

ScriptedPrompts& ScriptedPrompts::Answer(int result, std::string expectedText)
{
    Step step;
    step.kind = Step::Kind::Message;
    step.result = result;
    step.expectedText = std::move(expectedText);
    Push(std::move(step));
    return *this;
}

ScriptedPrompts& ScriptedPrompts::Choose(platform::PromptKind kind, std::vector<std::string> paths)
{
    Step step;
    step.kind = Step::Kind::Chooser;
    step.chooser = kind;
    step.paths = std::move(paths);
    Push(std::move(step));
    return *this;
}

ScriptedPrompts& ScriptedPrompts::ChooseColor(std::optional<std::uint32_t> color)
{
    Step step;
    step.kind = Step::Kind::Chooser;
    step.chooser = platform::PromptKind::Color;
    step.color = color;
    Push(std::move(step));
    return *this;
}

ScriptedPrompts& ScriptedPrompts::Print(std::function<bool(QPrinter&)> setUp)
{
    Step step;
    step.kind = Step::Kind::Chooser;
    step.chooser = platform::PromptKind::Print;
    step.print = std::move(setUp);
    Push(std::move(step));
    return *this;
}

ScriptedPrompts& ScriptedPrompts::Dialog(int templateId, std::function<void(platform::Dialog&)> drive)
{
    Step step;
    step.kind = Step::Kind::Dialog;
    step.templateId = templateId;
    step.drive = std::move(drive);
    Push(std::move(step));
    return *this;
}

platform::PromptAnswer ScriptedPrompts::Ask(const platform::Prompt& prompt)
{
    // Recorded before the check, so that unexpected prompts show up in Asked() too.
    m_asked.push_back(prompt);
    platform::PromptAnswer answer;
    const bool message = prompt.kind == platform::PromptKind::MessageBox;
    // A dialog step in front matches neither kind, so the order is enforced across message boxes,
    // choosers and dialogs alike.
    if (m_steps.empty() || m_steps.front().kind != (message ? Step::Kind::Message : Step::Kind::Chooser) ||
        (!message && m_steps.front().chooser != prompt.kind)) {
        ADD_FAILURE() << "unexpected " << KindName(prompt.kind) << ": \"" << prompt.text << "\"";
        return answer;
    }
    // The step leaves the queue before any callback below runs, so a prompt raised from a callback
    // meets the step after it.
    Step step = std::move(m_steps.front());
    PopFront();
    if (message) {
        if (!step.expectedText.empty()) {
            // A text that does not match fails the test, but the box still gets its scripted
            // result and the program goes on along the planned path.
            EXPECT_NE(prompt.text.find(step.expectedText), std::string::npos)
                << "message box \"" << prompt.text << "\" lacks \"" << step.expectedText << "\"";
        }
        answer.result = step.result;
    } else if (prompt.kind == platform::PromptKind::Print) {
        // The default answer stands when there is no function, when the prompt brings no printer
        // or when the function returns false.
        if (step.print && prompt.printer && step.print(*prompt.printer))
            answer.result = platform::IDOK;
    } else if (prompt.kind == platform::PromptKind::Color) {
        if (step.color) {
            answer.result = platform::IDOK;
            answer.color = *step.color;
        }
    } else if (!step.paths.empty()) {
        // The user walks to the folder before choosing it.
        if (prompt.onSelectionChanged)
            prompt.onSelectionChanged(step.paths.front());
        answer.result = platform::IDOK;
        answer.paths = std::move(step.paths);
    }
    return answer;
}

int ScriptedPrompts::RunModal(platform::Dialog& dialog)
{
    m_dialogs.push_back(dialog.TemplateId());
    if (m_steps.empty() || m_steps.front().kind != Step::Kind::Dialog ||
        m_steps.front().templateId != dialog.TemplateId()) {
        ADD_FAILURE() << "unexpected modal dialog " << dialog.TemplateId() << " \""
                      << dialog.windowTitle().toStdString() << "\"";
        dialog.EndDialog(platform::IDCANCEL);
        return platform::IDCANCEL;
    }
    Step step = std::move(m_steps.front());
    PopFront();
    dialog.show();
    if (step.drive) {
        // Saved and put back because drive may open a second dialog. The inner one starts
        // inserting at 0, ahead of the outer dialog's remaining steps; the outer position fits
        // again once the inner steps are used up.
        const bool wasDriving = std::exchange(m_driving, true);
        const std::size_t insertAt = std::exchange(m_insertAt, 0);
        step.drive(dialog);
        m_driving = wasDriving;
        m_insertAt = insertAt;
    }
    if (dialog.IsOpen()) {
        ADD_FAILURE() << "the script left dialog " << dialog.TemplateId() << " open";
        dialog.EndDialog(platform::IDCANCEL);
    }
    return dialog.Result();
}

// Needs no step in the script: the address is recorded and reported as opened, and nothing is
// launched.
bool ScriptedPrompts::OpenUrl(const std::string& url)
{
    m_urls.push_back(url);
    return true;
}

platform::PromptAnswer StrictPrompts::Ask(const platform::Prompt& prompt)
{
    ADD_FAILURE() << "unscripted " << KindName(prompt.kind) << ": \"" << prompt.text << "\"";
    return {};
}

int StrictPrompts::RunModal(platform::Dialog& dialog)
{
    ADD_FAILURE() << "unscripted modal dialog " << dialog.TemplateId() << " \""
                  << dialog.windowTitle().toStdString() << "\"";
    dialog.EndDialog(platform::IDCANCEL);
    return platform::IDCANCEL;
}

bool StrictPrompts::OpenUrl(const std::string& url)
{
    ADD_FAILURE() << "unscripted opening of " << url;
    return false;
}

} // namespace korvel::test
