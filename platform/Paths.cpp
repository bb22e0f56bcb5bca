/*
 * Finds the program, documents and temporary folders from /proc, the environment and the user
 * database. An environment variable that is set but empty counts as unset, so the search moves on
 * to the next source.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

std::string WithSlash(std::string s)
{
    if (s.empty() || s.back() != '/')
        s.push_back('/');
    return s;
}

const char* NonEmptyEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

std::filesystem::path ProgramPath()
{
    // The executable does not move while we run: read the link once.
    static const std::filesystem::path path = [] {
        // With an error code a failed read gives an empty path instead of an exception, and that
        // result is kept as well.
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : p;
    }();
    return path;
}

std::filesystem::path ProgramFolder()
{
    return WithSlash(ProgramPath().parent_path().string());
}

std::filesystem::path DocumentsFolder()
{
    if (const char* docs = NonEmptyEnv("XDG_DOCUMENTS_DIR"))
        return docs;
    if (const char* home = NonEmptyEnv("HOME"))
        return std::filesystem::path(home) / "Documents";
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
    // tested.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir)
        return std::filesystem::path(pw.pw_dir) / "Documents";
    return "/tmp";
}

std::filesystem::path TempFolder()
{
    if (const char* tmp = NonEmptyEnv("TMPDIR"))
        return WithSlash(tmp);
    return "/tmp/";
}

} // namespace platform
