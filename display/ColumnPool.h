#pragma once

#include "board/IColumnWorkers.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// The canvas's column threads. They are started when a frame first has work for them, as many
// as it can use (at most one fewer than the processor's cores, or maxThreads), and sleep on a
// condition variable between frames: an idle program spends nothing on them. One ForEachRange
// runs at a time; a call from inside a task runs on its caller alone.
class CColumnPool final : public IColumnWorkers
{
public:
    // maxThreads 0: one fewer than the hardware's threads. finestGrain (tests): ranges as short
    // as that, whatever grain the caller asks, so that even short work is shared.
    explicit CColumnPool(unsigned maxThreads = 0, std::uint64_t finestGrain = 0);
    ~CColumnPool();
    CColumnPool(const CColumnPool&) = delete;
    CColumnPool& operator=(const CColumnPool&) = delete;

    void ForEachRange(std::uint64_t count, std::uint64_t grain, Work work, void* context) override;

    // Threads started so far.
    unsigned ThreadCount() const;

private:
    struct Job
    {
        Work work = nullptr;
        void* context = nullptr;
        std::uint64_t count = 0;
        std::uint64_t chunk = 1;
        std::atomic<std::uint64_t> next{0};
    };

    void Body(unsigned index, std::uint64_t seen);
    static void RunTasks(Job& job);

    const unsigned m_max;
    const std::uint64_t m_finest;
    std::mutex m_run; // one job at a time
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<platform::Thread> m_threads;
    Job m_job;
    std::uint64_t m_generation = 0; // under m_lock, as the fields below
    unsigned m_helpers = 0;         // threads with an index below it take part in the job
    unsigned m_busy = 0;            // helpers still at the job
    bool m_stop = false;
};
