// The program's own texts of the folder check, from its string table.
#include "core/FolderHelpers.h"

#include "core/ResString.h"
#include "resources/StringIds.h"

DirectoryTexts ProgramDirectoryTexts()
{
    return {LoadResString(sid::InvalidDirectory), LoadResString(sid::CreateDirectoryPrompt),
            LoadResString(sid::CreateDirectoryFailed), LoadResString(sid::NotADirectory),
            LoadResString(sid::DirectoryReadOnly)};
}

bool CheckDirectory(std::string_view path, const DirectoryPrompts& prompts)
{
    return CheckDirectory(path, prompts, ProgramDirectoryTexts());
}
