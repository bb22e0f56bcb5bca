#include "core/ui/CheckDirectory.h"

#include "core/FolderHelpers.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"

bool CheckDirectory(std::string_view path)
{
    DirectoryPrompts prompts;
    prompts.askYesNo = [](const std::string& question) {
        return platform::AfxMessageBox(question, platform::MB_YESNO | platform::MB_ICONQUESTION) ==
               platform::IDYES;
    };
    prompts.warn = [](const std::string& warning) {
        platform::AfxMessageBox(warning, platform::MB_OK | platform::MB_ICONWARNING);
    };
    return CheckDirectory(path, prompts);
}
