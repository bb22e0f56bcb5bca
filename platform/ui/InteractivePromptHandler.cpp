/*
 * Answers prompts with real Qt windows. Ask picks a helper by the prompt's kind; each helper
 * builds its dialog on the stack, runs it to the end and translates the outcome into a
 * PromptAnswer with Windows-style ids. A dismissed file, folder, colour or print dialog returns
 * the answer as it was constructed, while a message box always gets a button id. Dialogs derived
 * from the program's own base run through RunModal instead.
 */
#include "platform/ui/InteractivePromptHandler.h"

#include "platform/ColorRef.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Prompts.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QUrl>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Ties the id reported to the caller to the Qt button that stands for it; text is read only when
// standard is NoButton.
struct ButtonSpec
{
    int id;
    QMessageBox::StandardButton standard; // NoButton: a button with its own text
    const char* text;
};

// The order matters: the default button is counted along this list, and its first entry is the
// fallback answer. For example 0x24 masks to 4 and gives Yes, No. Types without a case get OK
// alone.
std::vector<ButtonSpec> ButtonsOf(std::uint32_t type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, QMessageBox::Ok, nullptr}, {IDCANCEL, QMessageBox::Cancel, nullptr}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, QMessageBox::Abort, nullptr},
                {IDRETRY, QMessageBox::Retry, nullptr},
                {IDIGNORE, QMessageBox::Ignore, nullptr}};
    case MB_YESNOCANCEL:
        return {{IDYES, QMessageBox::Yes, nullptr},
                {IDNO, QMessageBox::No, nullptr},
                {IDCANCEL, QMessageBox::Cancel, nullptr}};
    case MB_YESNO:
        return {{IDYES, QMessageBox::Yes, nullptr}, {IDNO, QMessageBox::No, nullptr}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, QMessageBox::Retry, nullptr}, {IDCANCEL, QMessageBox::Cancel, nullptr}};
    case MB_CANCELTRYCONTINUE:
        // Qt has no standard buttons for Try Again and Continue, so these two carry their own
        // text.
        return {{IDCANCEL, QMessageBox::Cancel, nullptr},
                {IDTRYAGAIN, QMessageBox::NoButton, "&Try Again"},
                {IDCONTINUE, QMessageBox::NoButton, "&Continue"}};
    default:
        return {{IDOK, QMessageBox::Ok, nullptr}};
    }
}

QMessageBox::Icon IconOf(std::uint32_t type)
{
    // The icon is a number within the mask, not separate flags: 0x30 is the warning although it
    // contains the bits of 0x10 and 0x20, so the whole field is compared.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QString QStr(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

PromptHandler& InteractivePromptHandler()
{
    static InteractivePromptHandlerImpl handler;
    return handler;
}

PromptAnswer InteractivePromptHandlerImpl::Ask(const Prompt& prompt)
{
    switch (prompt.kind) {
    case PromptKind::MessageBox:
        return AskMessage(prompt);
    case PromptKind::OpenFile:
    case PromptKind::SaveFile:
        return AskFile(prompt);
    case PromptKind::Folder:
        return AskFolder(prompt);
    case PromptKind::Color:
        return AskColor(prompt);
    case PromptKind::Print:
        return AskPrinter(prompt);
    }
    // Reached only by a kind that has no case above.
    return {};
}

PromptAnswer InteractivePromptHandlerImpl::AskPrinter(const Prompt& prompt)
{
    PromptAnswer answer;
    if (!prompt.printer)
        return answer;
    // QPrintDialog writes the accepted choices into the caller's printer, so the answer needs to
    // carry no more than IDOK.
    QPrintDialog dialog(prompt.printer, prompt.parent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() == QDialog::Accepted)
        answer.result = IDOK;
    return answer;
}

PromptAnswer InteractivePromptHandlerImpl::AskColor(const Prompt& prompt)
{
    const QColor chosen =
        QColorDialog::getColor(ColorRefToQColor(prompt.color), prompt.parent, QStr(prompt.text));
    PromptAnswer answer;
    // getColor returns an invalid colour when the user cancels.
    if (chosen.isValid()) {
        answer.result = IDOK;
        answer.color = QColorToColorRef(chosen);
    }
    return answer;
}

PromptAnswer InteractivePromptHandlerImpl::AskMessage(const Prompt& prompt)
{
    QMessageBox box(IconOf(prompt.type), QStr(prompt.caption), QStr(prompt.text), QMessageBox::NoButton,
                    prompt.parent);
    // Without this Qt guesses the format, and a message containing tags could be rendered as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    if (prompt.type & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const std::vector<ButtonSpec> specs = ButtonsOf(prompt.type);
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    QAbstractButton* cancel = nullptr;
    for (const ButtonSpec& spec : specs) {
        QAbstractButton* b = spec.standard != QMessageBox::NoButton
                                 ? static_cast<QAbstractButton*>(box.addButton(spec.standard))
                                 : box.addButton(QString::fromUtf8(spec.text), QMessageBox::AcceptRole);
        buttons.emplace_back(b, spec.id);
        if (spec.id == IDCANCEL)
            cancel = b;
    }
    // MB_DEFBUTTON2 is 0x100 and shifts to index 1, the No of a Yes/No box. MB_DEFBUTTON3 on that
    // box gives 2, which is past the end, so the first button is used.
    const std::size_t defIndex =
        ((prompt.type & MB_DEFMASK) >> 8) < specs.size() ? ((prompt.type & MB_DEFMASK) >> 8) : 0;
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons[defIndex].first));
    // Esc answers Cancel where there is one, and OK on a box with OK alone, as on Windows.
    if (cancel)
        box.setEscapeButton(cancel);
    else if (specs.size() == 1)
        box.setEscapeButton(buttons.front().first);
    box.exec();
    PromptAnswer answer;
    // Stands when clickedButton() matches none of the added buttons.
    answer.result = cancel ? IDCANCEL : specs.front().id;
    // Buttons are matched by pointer because exec() returns no usable id for those with their own
    // text.
    for (auto& [button, id] : buttons)
        if (box.clickedButton() == button)
            answer.result = id;
    return answer;
}

PromptAnswer InteractivePromptHandlerImpl::AskFile(const Prompt& prompt)
{
    QFileDialog dialog(prompt.parent, QStr(prompt.text), QStr(prompt.path),
                       QStr(QtFileFilter(prompt.filter)));
    const bool save = prompt.kind == PromptKind::SaveFile;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a new file; opening accepts only files that exist.
    dialog.setFileMode(save ? QFileDialog::AnyFile
                            : (prompt.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    if (!prompt.defaultExt.empty())
        dialog.setDefaultSuffix(QStr(prompt.defaultExt));
    // Qt asks before overwriting unless told not to.
    if (save && !prompt.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QFileInfo initial(QStr(prompt.path));
    // A folder path already served as the start directory in the constructor. A file path is
    // split: /a/b.txt opens /a with b.txt preselected.
    if (!prompt.path.empty() && !initial.isDir()) {
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    PromptAnswer answer;
    if (dialog.exec() != QDialog::Accepted)
        return answer;
    answer.result = IDOK;
    for (const QString& f : dialog.selectedFiles())
        answer.paths.push_back(f.toStdString());
    const QStringList filters = dialog.nameFilters();
    // The filter index counts from 1, so the second filter gives 2. A filter not found gives -1 +
    // 1 = 0, which is raised to 1.
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex < 1)
        answer.filterIndex = 1;
    return answer;
}

PromptAnswer InteractivePromptHandlerImpl::AskFolder(const Prompt& prompt)
{
    QFileDialog dialog(prompt.parent, QStr(prompt.text), QStr(prompt.path));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!prompt.status.empty())
        dialog.setLabelText(QFileDialog::LookIn, QStr(prompt.status));
    // The lambda may hold prompt by reference because the dialog, and the connection with it, ends
    // before this function returns.
    if (prompt.onSelectionChanged)
        QObject::connect(&dialog, &QFileDialog::currentChanged, [&prompt](const QString& path) {
            if (!path.isEmpty())
                prompt.onSelectionChanged(path.toStdString());
        });
    PromptAnswer answer;
    // Accepting with nothing selected counts as no answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return answer;
    answer.result = IDOK;
    answer.paths.push_back(dialog.selectedFiles().front().toStdString());
    return answer;
}

int InteractivePromptHandlerImpl::RunModal(Dialog& dialog)
{
    // DoModal has initialised the dialog by now; exec() returns the value EndDialog passes to
    // QDialog::done.
    return dialog.exec();
}

bool InteractivePromptHandlerImpl::OpenUrl(const std::string& url)
{
    // True means the desktop took the request, not that the page loaded.
    return QDesktopServices::openUrl(QUrl(QStr(url)));
}

} // namespace platform
