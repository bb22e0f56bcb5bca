#pragma once

#include "platform/Export.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class File;

// Overlapped I/O on one file: requests queue up and a worker thread carries them out one after
// another, in the order they were submitted, and completes each with its own result. Buffers
// belong to the caller and must stay valid until their request completes. Reads share the
// queue, so a read sees every write submitted before it.
class KORVEL_API AsyncFileWriter
{
public:
    struct Result
    {
        std::uint64_t id = 0;
        std::uint64_t offset = 0;
        std::size_t requested = 0;
        std::size_t transferred = 0;
        int error = 0; // errno value; ECANCELED for a cancelled request
    };
    // Runs on the worker thread, in submission order; it must not block for long.
    using Completion = std::function<void(const Result&)>;

    // The file must stay open while requests are pending.
    explicit AsyncFileWriter(const File& file);
    // Cancels what has not started and waits for the request in progress.
    ~AsyncFileWriter();
    AsyncFileWriter(const AsyncFileWriter&) = delete;
    AsyncFileWriter& operator=(const AsyncFileWriter&) = delete;

    // The request's id (counting from 1).
    std::uint64_t Write(const void* data, std::size_t bytes, std::uint64_t offset, Completion done = {});
    std::uint64_t Read(void* buffer, std::size_t bytes, std::uint64_t offset, Completion done = {});

    // True once every submitted request has completed; -1 waits without limit.
    bool WaitAll(int timeoutMs = -1);
    // Requests that have not started complete with ECANCELED; the one in progress finishes.
    // Returns how many were cancelled.
    std::size_t Cancel();
    // Requests submitted and not yet completed.
    std::size_t Pending() const;
    // The first error of a request since construction (cancellations do not count), else 0.
    int FirstError() const { return m_firstError.load(); }

private:
    struct Request
    {
        std::uint64_t id;
        bool write;
        void* buffer;
        std::size_t bytes;
        std::uint64_t offset;
        Completion done;
    };

    std::uint64_t Submit(bool write, void* buffer, std::size_t bytes, std::uint64_t offset, Completion done);
    void Run();

    const File& m_file;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<Request> m_queue;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_cancelUpTo = 0;
    bool m_busy = false;
    bool m_quit = false;
    std::atomic<int> m_firstError{0};
    std::thread m_worker;
};

} // namespace platform
