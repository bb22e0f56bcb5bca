#include "core/ui/CheckDirectory.h"

#include "core/FolderHelpers.h"

#include <QApplication>
#include <QMessageBox>

bool CheckDirectory(std::string_view path)
{
    DirectoryPrompts prompts;
    prompts.askYesNo = [](const std::string& question) {
        return QMessageBox::question(QApplication::activeWindow(), QString(),
                                     QString::fromStdString(question),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    prompts.warn = [](const std::string& warning) {
        QMessageBox::warning(QApplication::activeWindow(), QString(), QString::fromStdString(warning));
    };
    return CheckDirectory(path, prompts);
}
