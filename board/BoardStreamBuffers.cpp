// CBoard: the stream ring of the streaming runs.
#include "board/Board.h"

#include "core/Config.h"
#include "core/LogFile.h"
#include "core/SystemServices.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Rings smaller than this are made on the calling thread alone.
constexpr std::uint64_t kParallelRingBytes = std::uint64_t{64} << 20;

} // namespace

// Hands each index in [0, count) to step exactly once, spread over up to eight threads, the
// calling one included. The step must cope with being run at the same time for different indexes,
// and must not throw, since an exception leaving a helper thread ends the process.
void CBoard::StreamRingInParallel(std::size_t count, std::uint64_t bytesPerChannel,
                                  const std::function<void(std::size_t)>& step) const
{
    const std::uint64_t bytes = bytesPerChannel * static_cast<std::uint64_t>(std::max(m_channelCount, 1)) * count;
    // With 2 channels of 1 MiB each, 31 buffers make 62 MiB and stay on one thread, while 32 reach
    // the limit and go parallel. On 16 cores, 32 buffers then get 8 threads, and a ring of 5 large
    // buffers gets 5.
    const unsigned threads = bytes < kParallelRingBytes
                                 ? 1u
                                 : static_cast<unsigned>(std::min<std::uint64_t>(
                                       {std::max(std::thread::hardware_concurrency(), 1u), 8u, count}));
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            step(i);
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break; // the threads made so far and this one share the rest
        }
    }
    run();
    // The helpers use next and step by reference, so they must end before this call returns.
    for (std::thread& helper : helpers)
        helper.join();
}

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

    // Stays 0 unless the debug flag is set, a non-zero minimum size is reported and the privilege
    // is granted.
    std::uint64_t largePage = 0;
    if (CConfig::Instance().DebugFlags & 0x8000) {
        std::uint64_t minimum = 0;
        if (GetLargePageMinimumSize(minimum) && minimum != 0 &&
            EnablePrivilege("SeLockMemoryPrivilege", true)) {
            largePage = minimum;
            LogPrintf("[1546] Using large pages %u bytes", static_cast<std::uint32_t>(largePage));
        }
    }

    // Rounded up to whole bytes: 1001 samples of 12 bits are 12012 bits, which gives 1502 bytes.
    const std::uint64_t bytesPerChannel =
        (static_cast<std::uint64_t>(bitsPerSample) * samplesPerBuffer + 7) / 8;
    // Faulting the pages in is most of a long ring's making: the buffers are made side by side.
    std::atomic<bool> failed{false};
    StreamRingInParallel(m_streamRing.size(), bytesPerChannel, [&](std::size_t i) {
        if (failed.load(std::memory_order_relaxed))
            return;
        std::unique_ptr<CCaptureBuffer> buffer(new (std::nothrow) CCaptureBuffer);
        if (!buffer) {
            // The exchange lets only the first failing thread write a log line. The others see the
            // flag and skip their remaining buffers.
            if (!failed.exchange(true))
                LogPrintf("[547] New capture buffer failed");
            return;
        }
        if (!buffer->Allocate(m_channelCount, bytesPerChannel, static_cast<int>(m_recordLimit), m_bitsPerSample, 0,
                              enabledChannels, largePage)) {
            if (!failed.exchange(true))
                LogPrintf("[548] Alloc capture buffer %d %d %d %d %d failed", m_channelCount,
                          static_cast<std::int32_t>(bytesPerChannel), 1, m_bitsPerSample, 0);
            return;
        }
        // No lock is needed: each index belongs to one thread, and the vector keeps its size
        // meanwhile.
        m_streamRing[i] = std::move(buffer);
    });
    if (failed.load()) {
        // A ring with holes would hand out null buffers.
        FreeStreamBuffers();
        return false;
    }
    m_streamIndex = 0;
    m_streamBytesPerChannel = static_cast<std::uint32_t>(bytesPerChannel);
    m_streamSignal = signal ? 1 : 0;
    return true;
}
