#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

class File;

// A region of a file mapped into memory (shared, so that writes reach the file).
class KORVEL_API MappedFile
{
public:
    enum class Access
    {
        ReadOnly,
        ReadWrite,
    };

    MappedFile() = default;
    ~MappedFile() { Unmap(); }
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps bytes from offset (any offset; a size of 0 maps to the end of the file). The
    // descriptor may be closed afterwards: the mapping keeps the file.
    bool Map(int fd, Access access, std::uint64_t offset = 0, std::size_t bytes = 0);
    bool Map(const File& file, Access access, std::uint64_t offset = 0, std::size_t bytes = 0);
    // Opens the existing file and maps it.
    bool Map(const std::filesystem::path& path, Access access, std::uint64_t offset = 0,
             std::size_t bytes = 0);
    void Unmap();
    // Writes the changed pages to the file and waits for it.
    bool Flush();

    bool IsMapped() const { return m_data != nullptr; }
    std::byte* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    int LastError() const { return m_error; }

private:
    bool Fail(int error);

    std::byte* m_data = nullptr;
    std::size_t m_size = 0;
    void* m_base = nullptr; // page-aligned start of the mapping
    std::size_t m_length = 0;
    int m_error = 0;
};

} // namespace platform
