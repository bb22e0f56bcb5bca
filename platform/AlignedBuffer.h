#pragma once

#include "platform/Export.h"

#include <cstddef>

namespace platform {

// Memory for unbuffered I/O: its address and its size are multiples of the alignment.
class KORVEL_API AlignedBuffer
{
public:
    AlignedBuffer() = default;
    // The size is rounded up to a multiple of the alignment (a power of two).
    AlignedBuffer(std::size_t size, std::size_t alignment) { Allocate(size, alignment); }
    ~AlignedBuffer() { Free(); }
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // False (errno EINVAL or ENOMEM) leaves the buffer empty.
    bool Allocate(std::size_t size, std::size_t alignment);
    void Free();

    std::byte* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    std::size_t Alignment() const { return m_alignment; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    std::byte* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_alignment = 0;
};

} // namespace platform
