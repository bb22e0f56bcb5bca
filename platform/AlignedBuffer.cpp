/*
 * Owns one aligned heap block, taken with posix_memalign and given back with free. Moving hands
 * the block over and leaves the source empty.
 */
#include "platform/AlignedBuffer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace platform {

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_alignment(std::exchange(other.m_alignment, 0))
{
}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept
{
    if (this != &other) {
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_alignment = std::exchange(other.m_alignment, 0);
    }
    return *this;
}

bool AlignedBuffer::Allocate(std::size_t size, std::size_t alignment)
{
    Free();
    // Raised before the power-of-two test, because posix_memalign needs a multiple of the pointer
    // size; an alignment of 0 therefore passes.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    if ((alignment & (alignment - 1)) != 0 || size > SIZE_MAX - alignment) {
        errno = EINVAL;
        return false;
    }
    // 1000 bytes at alignment 512 give 1511 & ~511 = 1024. Size 0 allocates nothing and still
    // returns true, with Data() null.
    const std::size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    void* data = nullptr;
    if (rounded && posix_memalign(&data, alignment, rounded) != 0) {
        // posix_memalign returns its error code without setting errno.
        errno = ENOMEM;
        return false;
    }
    m_data = static_cast<std::byte*>(data);
    m_size = rounded;
    m_alignment = alignment;
    return true;
}

void AlignedBuffer::Free()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_alignment = 0;
}

} // namespace platform
