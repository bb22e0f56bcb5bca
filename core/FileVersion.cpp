/*
 * Reads one text from the version record that a library exports. The three public functions differ
 * only in the field and log messages they hand to ReadVersionText(), which opens the library,
 * looks up the entry function, calls it and copies the field.
 */
#include "core/FileVersion.h"

#include "core/LogFile.h"
#include "platform/DynamicLibrary.h"
#include "platform/VersionInfo.h"

#include <cstddef>

namespace {

// The first format reports a library that cannot be opened or lacks the entry, the second a
// missing or short record.
struct Messages
{
    const char* size;
    const char* read;
};

// field and fieldOffset must name the same member: the offset proves that the record reaches it,
// the member pointer reads it.
bool ReadVersionText(const std::filesystem::path& file, std::string& text,
                     const char* KorvelVersionInfo::*field, std::size_t fieldOffset, const Messages& messages)
{
    // Plugins stay mapped once loaded (their Qt objects may outlive an unload), so the query
    // loads them the same way.
    platform::DynamicLibrary library;
    if (!library.Open(file, platform::DynamicLibrary::NoDelete)) {
        LogPrintf(messages.size, library.LastError());
        return false;
    }
    const auto get = library.Symbol<KorvelGetVersionInfoFn>(kKorvelVersionInfoEntry);
    if (!get) {
        LogPrintf(messages.size, library.LastError());
        return false;
    }
    const KorvelVersionInfo* info = get();
    // A record too short for the field is one without it.
    if (!info || info->size < fieldOffset + sizeof(const char*)) {
        // Still true, since the library does export the entry; text keeps what the caller put
        // there.
        LogPrintf(messages.read, "no version record");
        return true;
    }
    // Read only after the size check, as a shorter record ends before this member.
    const char* value = info->*field;
    if (value && *value)
        text = value;
    return true;
}

} // namespace

bool GetFileVersionText(const std::filesystem::path& file, std::string& text)
{
    return ReadVersionText(
        file, text, &KorvelVersionInfo::fileVersion, offsetof(KorvelVersionInfo, fileVersion),
        {"[562] GetFileVersionInfoSize failed - %s", "[564] GetFileVersionInfo failed - %s"});
}

bool GetFileDescription(const std::filesystem::path& file, std::string& text)
{
    return ReadVersionText(
        file, text, &KorvelVersionInfo::fileDescription, offsetof(KorvelVersionInfo, fileDescription),
        {"[892] GetFileVersionInfoSize failed - %s", "[894] GetFileVersionInfo failed - %s"});
}

bool GetFileComments(const std::filesystem::path& file, std::string& text)
{
    return ReadVersionText(
        file, text, &KorvelVersionInfo::comments, offsetof(KorvelVersionInfo, comments),
        {"[895] GetFileVersionInfoSize failed - %s", "[897] GetFileVersionInfo failed - %s"});
}
