/*
 * Carries out positioned reads and writes on one worker thread. Write and Read both go through
 * Submit, which numbers the request and queues it under the mutex; Run takes requests from the
 * front, does the I/O unlocked and calls the completion. Cancel raises an id limit instead of
 * emptying the queue, so cancelled requests still pass through Run and get their completion.
 */
#include "platform/AsyncFileWriter.h"

#include "platform/File.h"

#include <cerrno>
#include <chrono>

namespace platform {

// m_worker is declared last, so the mutex, queue and flags that Run uses exist before the thread
// starts.
AsyncFileWriter::AsyncFileWriter(const File& file) : m_file(file), m_worker([this] { Run(); }) {}

AsyncFileWriter::~AsyncFileWriter()
{
    Cancel();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_work.notify_all();
    m_worker.join();
}

std::uint64_t AsyncFileWriter::Write(const void* data, std::size_t bytes, std::uint64_t offset,
                                     Completion done)
{
    return Submit(true, const_cast<void*>(data), bytes, offset, std::move(done));
}

std::uint64_t AsyncFileWriter::Read(void* buffer, std::size_t bytes, std::uint64_t offset, Completion done)
{
    return Submit(false, buffer, bytes, offset, std::move(done));
}

std::uint64_t AsyncFileWriter::Submit(bool write, void* buffer, std::size_t bytes, std::uint64_t offset,
                                      Completion done)
{
    std::uint64_t id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_queue.push_back({id, write, buffer, bytes, offset, std::move(done)});
    }
    m_work.notify_one();
    return id;
}

void AsyncFileWriter::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        // Quitting waits for the queue to drain, so requests cancelled by the destructor still
        // complete with ECANCELED.
        if (m_queue.empty())
            return; // quit with nothing left
        Request request = std::move(m_queue.front());
        m_queue.pop_front();
        const bool cancelled = request.id <= m_cancelUpTo;
        m_busy = true;
        lock.unlock();

        Result result{request.id, request.offset, request.bytes, 0, ECANCELED};
        if (!cancelled) {
            const File::IoResult io =
                request.write ? m_file.PositionedWrite(request.buffer, request.bytes, request.offset)
                              : m_file.PositionedRead(request.buffer, request.bytes, request.offset);
            result.transferred = io.bytes;
            result.error = io.error;
            if (io.error) {
                int none = 0;
                // Stores the error if the value is still 0, so later errors leave the first one in
                // place.
                m_firstError.compare_exchange_strong(none, io.error);
            }
        }
        if (request.done) {
            try {
                request.done(result);
            } catch (...) {
                // A failing completion must not take the worker, and every later request, with it.
            }
        }
        request.done = nullptr; // destroys what the completion captured outside the lock

        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

bool AsyncFileWriter::WaitAll(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: the request in progress has already been popped, and m_busy
    // stands for it.
    const auto idle = [this] { return m_queue.empty() && !m_busy; };
    if (timeoutMs < 0) {
        m_idle.wait(lock, idle);
        return true;
    }
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

std::size_t AsyncFileWriter::Cancel()
{
    std::lock_guard lock(m_mutex);
    std::size_t cancelled = 0;
    for (const auto& request : m_queue)
        cancelled += request.id > m_cancelUpTo;
    // With ids 3 to 5 queued and m_nextId at 6, the limit becomes 5 and 3 is returned; an
    // immediate second call counts none and returns 0.
    m_cancelUpTo = m_nextId - 1;
    return cancelled;
}

std::size_t AsyncFileWriter::Pending() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size() + (m_busy ? 1 : 0);
}

} // namespace platform
