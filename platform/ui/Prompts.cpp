/*
 * Brings the program's questions to whichever handler is installed. The front ends fill a Prompt
 * and pass it to Ask, which completes the parent and caption on the UI thread and calls the
 * current handler; on another thread Ask sends the prompt to a relay window, whose callback calls
 * Ask again on the UI thread. Two atomics are shared by the threads: the handler pointer and the
 * flag EndPrompts sets. Once that flag is set, Ask no longer reaches a handler and gives the Esc
 * answer itself.
 */
#include "platform/ui/Prompts.h"

#include "platform/Messages.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Ids.h"
#include "platform/ui/UiContext.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QUrl>
#include <QWidget>
#include <atomic>

namespace platform {

namespace {

// Null stands for the interactive handler. The pointer is not owned, so an installed handler must
// outlive its use here.
std::atomic<PromptHandler*> g_handler{nullptr};
std::atomic<bool> g_ended{false};

// The answer of a prompt nobody is there to give.
PromptAnswer Unanswered(const Prompt& prompt)
{
    // A new answer already says IDCANCEL with no paths, which suits the choosers; only a message
    // box needs a result that fits its buttons.
    PromptAnswer answer;
    if (prompt.kind == PromptKind::MessageBox)
        answer.result = EscapeAnswer(prompt.type);
    return answer;
}

// Both pointers lead into the asking thread's stack frame, which stays valid because that thread
// waits in SendMessage until the answer is written.
struct CrossThreadPrompt
{
    const Prompt* prompt;
    PromptAnswer* answer;
};

// A plain handle whose handler runs on the UI thread: another thread's prompt is sent to it.
HWND PromptRelay()
{
    static HWND relay = CreateWindowHandle([](uint32_t, uintptr_t, intptr_t lParam) -> intptr_t {
        auto* call = reinterpret_cast<CrossThreadPrompt*>(lParam);
        *call->answer = Ask(*call->prompt);
        // Anything but 0 tells the sender that the prompt was handled, as a send that fails
        // returns 0.
        return 1;
    });
    return relay;
}

} // namespace

PromptHandler::~PromptHandler() = default;

// The exchange is one atomic step. The result is never null, so passing it back later restores the
// earlier handler.
PromptHandler* SetPromptHandler(PromptHandler* handler)
{
    PromptHandler* previous = g_handler.exchange(handler);
    return previous ? previous : &InteractivePromptHandler();
}

PromptHandler& CurrentPromptHandler()
{
    PromptHandler* handler = g_handler.load();
    return handler ? *handler : InteractivePromptHandler();
}

QWidget* DefaultPromptParent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return MainWindowWidget();
}

int EscapeAnswer(std::uint32_t type)
{
    // The mask drops the icon and default-button flags: MB_YESNO combined with an icon still gives
    // IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDCANCEL;
    }
}

void EndPrompts(bool ended)
{
    // Set before any window closes, so a prompt raised while they close is already answered
    // without a handler. Off the UI thread, setting the flag is all that happens.
    g_ended = ended;
    if (!ended || !IsUiThread())
        return;
    QWidget* main = MainWindowWidget();
    // Each closed window's own event loop returns once control goes back to it.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Modeless windows stay open, since no caller is waiting for a result from them.
        if (top == main || !top->isVisible() || !top->isModal())
            continue;
        // Ending a Dialog through EndDialog gives its caller IDCANCEL as the result.
        if (auto* dialog = dynamic_cast<Dialog*>(top))
            dialog->EndDialog(IDCANCEL);
        else if (auto* other = qobject_cast<QDialog*>(top))
            other->done(QDialog::Rejected); // a message box without an Esc button too
        else
            top->close();
    }
}

bool PromptsEnded()
{
    return g_ended.load();
}

// Takes the prompt by value because it fills in the parent and caption before the handler sees
// them.
PromptAnswer Ask(Prompt prompt)
{
    if (g_ended)
        return Unanswered(prompt);
    if (IsUiThread()) {
        if (!prompt.parent)
            prompt.parent = DefaultPromptParent();
        if (prompt.kind == PromptKind::MessageBox && prompt.caption.empty())
            prompt.caption = PromptCaption();
        // The handler may run an event loop of its own, during which EndPrompts can be called;
        // that is why the flag is read again afterwards.
        const PromptAnswer answer = CurrentPromptHandler().Ask(prompt);
        // A box closed by the end of the program says Cancel, whatever button that left.
        return g_ended ? Unanswered(prompt) : answer;
    }
    // The parent and caption are filled in on the UI thread; without a running UI thread
    // the send returns 0 and the prompt counts as cancelled.
    PromptAnswer answer;
    // A parent given by another thread is dropped; the second Ask, on the UI thread, picks the
    // default one.
    prompt.parent = nullptr;
    CrossThreadPrompt call{&prompt, &answer};
    const HWND relay = PromptRelay();
    if (SendMessage(relay, WM_USER, 0, reinterpret_cast<intptr_t>(&call)) == 0)
        return PromptAnswer{};
    return answer;
}

int MessageBox(QWidget* parent, std::string_view text, std::string_view caption, std::uint32_t type)
{
    Prompt p;
    p.parent = parent;
    p.text = text;
    p.caption = caption;
    p.type = type;
    return Ask(std::move(p)).result;
}

int AfxMessageBox(std::string_view text, std::uint32_t type, std::uint32_t helpId)
{
    Prompt p;
    p.text = text;
    p.type = type;
    p.helpId = helpId;
    return Ask(std::move(p)).result;
}

std::optional<std::string> GetOpenFilePath(QWidget* parent, std::string_view title,
                                           std::string_view initialPath, std::string_view filter)
{
    Prompt p;
    p.kind = PromptKind::OpenFile;
    p.parent = parent;
    p.text = title;
    p.path = initialPath;
    p.filter = filter;
    PromptAnswer a = Ask(std::move(p));
    // An OK without a path counts as cancelled, so the caller never gets an empty list to handle.
    if (a.result != IDOK || a.paths.empty())
        return std::nullopt;
    return a.paths.front();
}

std::optional<std::uint32_t> ChooseColor(QWidget* parent, std::uint32_t initial)
{
    Prompt p;
    p.kind = PromptKind::Color;
    p.parent = parent;
    p.color = initial;
    PromptAnswer a = Ask(std::move(p));
    // Black is 0 and a valid choice, so cancelling is told by nullopt and not by a special colour.
    if (a.result != IDOK)
        return std::nullopt;
    return a.color;
}

std::optional<std::string> GetSaveFilePath(QWidget* parent, std::string_view title,
                                           std::string_view initialPath, std::string_view filter,
                                           std::string_view defaultExt)
{
    Prompt p;
    p.kind = PromptKind::SaveFile;
    p.parent = parent;
    p.text = title;
    p.path = initialPath;
    p.filter = filter;
    p.defaultExt = defaultExt;
    PromptAnswer a = Ask(std::move(p));
    if (a.result != IDOK || a.paths.empty())
        return std::nullopt;
    return a.paths.front();
}

bool ChoosePrinter(QWidget* parent, QPrinter& printer)
{
    Prompt p;
    p.kind = PromptKind::Print;
    p.parent = parent;
    // The handler sets up the caller's printer through this pointer; only OK or not comes back in
    // the answer.
    p.printer = &printer;
    return Ask(std::move(p)).result == IDOK;
}

bool OpenUrl(const std::string& url)
{
    return CurrentPromptHandler().OpenUrl(url);
}

bool OpenLocalFile(const std::string& path)
{
    return OpenUrl(
        QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString());
}

// Cuts the list at the bars, then joins description and pattern in pairs. "Text|*.txt;*.log||"
// gives the parts "Text", "*.txt;*.log" and an empty one, which has no partner and is left out;
// the result is "Text (*.txt *.log)".
std::string QtFileFilter(std::string_view filter)
{
    std::vector<std::string_view> parts;
    while (!filter.empty()) {
        const std::size_t bar = filter.find('|');
        parts.push_back(filter.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        filter.remove_prefix(bar + 1);
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string_view desc = parts[i];
        if (desc.empty())
            break; // the "||" that ends the list
        // Windows filters separate patterns with semicolons, Qt's with blanks.
        std::string patterns(parts[i + 1]);
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        if (!out.empty())
            out += ";;";
        out += desc;
        // Qt takes the patterns from a trailing "(...)"; keep a description that already shows them.
        const std::string shown = "(" + patterns + ")";
        // A description that shows its patterns with semicolons gets that ending replaced: "Logs
        // (*.a;*.b)" becomes "Logs (*.a *.b)" and does not show them twice.
        const std::string shownWithSemicolons = "(" + std::string(parts[i + 1]) + ")";
        if (!desc.ends_with(shown) && !desc.ends_with(shownWithSemicolons))
            out += " " + shown;
        else if (!desc.ends_with(shown))
            out.replace(out.size() - shownWithSemicolons.size(), shownWithSemicolons.size(), shown);
    }
    return out;
}

} // namespace platform
