/*
 * Splits a range of work among sleeping threads and the calling thread, and returns when the whole
 * range is done. ForEachRange fills the one shared job and raises the generation; the helpers wake
 * in Body, claim chunks in RunTasks beside the caller, and count themselves out through m_busy.
 */
#include "display/ColumnPool.h"

#include <algorithm>
#include <string>
#include <thread>

namespace {

// Set on the pool's threads and on a caller while it runs tasks: a nested call runs inline.
thread_local bool tl_inTask = false;

// Tasks per taking part thread: a thread that the scheduler holds back leaves its share to the
// others.
constexpr std::uint64_t kTasksPerThread = 4;
constexpr unsigned kMostThreads = 31;

} // namespace

// The count may come out as 0, on a single core or when the hardware count is unknown; then
// ForEachRange runs the work on its caller.
CColumnPool::CColumnPool(unsigned maxThreads, std::uint64_t finestGrain)
    : m_max(std::min(maxThreads ? maxThreads : std::max(std::thread::hardware_concurrency(), 1u) - 1, kMostThreads)),
      m_finest(finestGrain)
{
}

CColumnPool::~CColumnPool()
{
    {
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (platform::Thread& thread : m_threads)
        thread.Join();
}

unsigned CColumnPool::ThreadCount() const
{
    const std::lock_guard lock(m_lock);
    return static_cast<unsigned>(m_threads.size());
}

void CColumnPool::RunTasks(Job& job)
{
    const bool nested = tl_inTask;
    tl_inTask = true;
    for (;;) {
        // Relaxed order is enough, as the counter just hands out separate ranges; the job's other
        // fields are published through m_lock.
        const std::uint64_t begin = job.next.fetch_add(job.chunk, std::memory_order_relaxed);
        if (begin >= job.count)
            break;
        job.work(job.context, begin, std::min(job.count, begin + job.chunk));
    }
    tl_inTask = nested;
}

// seen is the generation at the thread's creation, so a thread that first runs after the job was
// posted still joins it, as m_busy expects.
void CColumnPool::Body(unsigned index, std::uint64_t seen)
{
    tl_inTask = true;
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
        if (m_stop)
            return;
        seen = m_generation;
        if (index >= m_helpers)
            continue;
        lock.unlock();
        RunTasks(m_job);
        lock.lock();
        if (--m_busy == 0)
            m_done.notify_one();
    }
}

void CColumnPool::ForEachRange(std::uint64_t count, std::uint64_t grain, Work work, void* context)
{
    if (count == 0)
        return;
    if (m_finest)
        grain = std::min(grain, m_finest);
    grain = std::max<std::uint64_t>(grain, 1);
    const std::uint64_t pieces = (count + grain - 1) / grain;
    const unsigned helpers = static_cast<unsigned>(std::min<std::uint64_t>(m_max, pieces - 1));
    // Running inline comes before taking m_run: a nested call would otherwise wait for the outer
    // job, which itself waits for that call.
    if (helpers == 0 || tl_inTask) {
        work(context, 0, count);
        return;
    }
    const std::lock_guard run(m_run);
    {
        std::unique_lock lock(m_lock);
        while (m_threads.size() < helpers) {
            const auto index = static_cast<unsigned>(m_threads.size());
            const std::uint64_t seen = m_generation;
            lock.unlock();
            platform::Thread thread("columns " + std::to_string(index + 1),
                                    [this, index, seen] { Body(index, seen); });
            lock.lock();
            m_threads.push_back(std::move(thread));
        }
        const std::uint64_t tasks = (std::uint64_t{helpers} + 1) * kTasksPerThread;
        m_job.work = work;
        m_job.context = context;
        m_job.count = count;
        // With count 10000, grain 100 and 7 helpers there are 32 tasks, so a chunk is max(100,
        // 313) = 313.
        m_job.chunk = std::max(grain, (count + tasks - 1) / tasks);
        m_job.next.store(0, std::memory_order_relaxed);
        m_helpers = helpers;
        m_busy = helpers;
        ++m_generation;
    }
    m_wake.notify_all();
    RunTasks(m_job);
    std::unique_lock lock(m_lock);
    // Helpers must have left before m_job is reused or the caller's context goes away, even if no
    // chunks remain.
    m_done.wait(lock, [&] { return m_busy == 0; });
}
