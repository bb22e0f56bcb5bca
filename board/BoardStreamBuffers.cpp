// CBoard: the stream ring of the streaming runs.
#include "board/Board.h"

#include "core/Config.h"
#include "core/LogFile.h"
#include "core/SystemServices.h"

#include <new>

bool CBoard::AllocateStreamBuffers(int bitsPerSample, std::uint32_t samplesPerBuffer, int count,
                                   int enabledChannels, bool signal)
{
    FreeStreamBuffers();
    m_streamRingSize = count;
    if (count < 0) {
        LogPrintf("[546] New array of %d capture buffer pointers failed.", count);
        return false;
    }
    try {
        m_streamRing.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        LogPrintf("[546] New array of %d capture buffer pointers failed.", count);
        return false;
    }

    std::uint64_t largePage = 0;
    if (CConfig::Instance().DebugFlags & 0x8000) {
        std::uint64_t minimum = 0;
        if (GetLargePageMinimumSize(minimum) && minimum != 0 &&
            EnablePrivilege("SeLockMemoryPrivilege", true)) {
            largePage = minimum;
            LogPrintf("[1546] Using large pages %u bytes", static_cast<std::uint32_t>(largePage));
        }
    }

    const std::uint64_t bytesPerChannel =
        (static_cast<std::uint64_t>(bitsPerSample) * samplesPerBuffer + 7) / 8;
    for (auto& slot : m_streamRing) {
        std::unique_ptr<CCaptureBuffer> buffer(new (std::nothrow) CCaptureBuffer);
        if (!buffer) {
            LogPrintf("[547] New capture buffer failed");
            FreeStreamBuffers();
            return false;
        }
        if (!buffer->Allocate(m_channelCount, bytesPerChannel, static_cast<int>(m_recordLimit),
                              m_bitsPerSample, 0, enabledChannels, largePage)) {
            LogPrintf("[548] Alloc capture buffer %d %d %d %d %d failed", m_channelCount,
                      static_cast<std::int32_t>(bytesPerChannel), 1, m_bitsPerSample, 0);
            // A ring with holes would hand out null buffers.
            FreeStreamBuffers();
            return false;
        }
        slot = std::move(buffer);
    }
    m_streamIndex = 0;
    m_streamBytesPerChannel = static_cast<std::uint32_t>(bytesPerChannel);
    m_streamSignal = signal ? 1 : 0;
    return true;
}
