#pragma once

#include "platform/File.h"
#include "platform/MappedFile.h"

#include <cstdint>
#include <filesystem>

// Sample memory in a uniquely named temporary file ("KVX" prefix, ".tmp") mapped whole for
// reading and writing. The file is locked (flock) while open, so that the start-up clean-up
// of another running instance leaves it alone, and removed when closed.
class CMappedTempFile
{
public:
    CMappedTempFile() = default;
    ~CMappedTempFile() { Close(); }
    CMappedTempFile(const CMappedTempFile&) = delete;
    CMappedTempFile& operator=(const CMappedTempFile&) = delete;

    // The base of a view of size bytes, or null after a logged failure. An open file is closed
    // first.
    void* Open(std::uint64_t size);
    // Unmaps and deletes the file; nothing when not open.
    void Close();

    bool IsOpen() const { return m_open != 0; }
    const std::filesystem::path& Path() const { return m_file.Path(); }

    // The folder the next Open uses: the setting TempFolder when set, else the program's.
    static std::filesystem::path Folder();

private:
    std::int32_t m_open = 0;
    platform::File m_file;
    platform::MappedFile m_mapping;
};
