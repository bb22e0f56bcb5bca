/*
 * Creates, checks and lists folders for paths given as text. CheckDirectory() sorts a path into
 * one of several problems and calls CreateFolderPath() when the user agrees to create it. Failures
 * travel through errno, which CreateFolderPath() leaves set and CheckDirectory() turns into text.
 */
#include "core/FolderHelpers.h"

#include "core/ErrorText.h"
#include "platform/Format.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows symbolic links; any stat failure, including a denied one, counts as absent.
bool Exists(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// EEXIST is success because another process may create the folder between the check and this call.
// The existing entry could be a plain file, which the final IsFolder() check catches.
bool MakeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Joining an empty name appends the separator: "/a/b.txt" gives "/a/".
    return folder.empty() ? std::string() : (folder / "").string();
}

bool CreateFolderPath(std::string_view given)
{
    if (given.size() > kMaxFolderPathLength) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string path(given);
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Every level below the root, then the whole path.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        // For "/a/b/c" the levels are "/a" and "/a/b"; the search starts at 1 to skip the root.
        const std::string level = path.substr(0, slash);
        if (!Exists(level) && !MakeFolder(level))
            return false;
    }
    if (!Exists(path) && !MakeFolder(path))
        return false;
    if (!IsFolder(path)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool CheckDirectory(std::string_view given, const DirectoryPrompts& prompts, const DirectoryTexts& texts)
{
    const std::string path(given);
    std::string warning;
    struct stat st = {};
    if (path.empty() || path.size() > kMaxFolderPathLength) {
        warning = texts.invalid;
    } else if (::stat(path.c_str(), &st) != 0) {
        // A refusal, or no callback to ask, returns false without a warning.
        if (!prompts.askYesNo || !prompts.askYesNo(platform::Format(texts.createQuestion, path)))
            return false;
        if (!CreateFolderPath(path + "/")) {
            const std::string error = ErrorText(static_cast<std::uint32_t>(errno));
            warning = platform::Format(texts.createFailed, path, error);
        }
    } else if (!S_ISDIR(st.st_mode)) {
        warning = platform::Format(texts.notADirectory, path);
    } else if (::access(path.c_str(), W_OK) != 0) {
        // What the read-only attribute of a folder stands for here: nothing can be written to it.
        warning = platform::Format(texts.readOnly, path);
    }
    if (warning.empty())
        return true;
    if (prompts.warn)
        prompts.warn(warning);
    return false;
}

bool GetSpecialFolderPath(std::filesystem::path& path, int csidl)
{
    if (csidl != CSIDL_PERSONAL)
        return false;
    path = platform::DocumentsFolder();
    return !path.empty();
}

std::vector<std::filesystem::path> ListLibraries(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code forms do not throw; an error midway ends the loop and keeps the files found
    // so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec so that one unreadable entry is skipped without ending the listing.
        std::error_code typeError;
        // Only the last extension counts, so "libx.so.1" is left out.
        if (it->path().extension() == ".so" && it->is_regular_file(typeError))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return files;
}
