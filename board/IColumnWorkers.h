#pragma once

#include <cstdint>
#include <type_traits>

// Threads that share the columns of a frame: the min/max columns of capture buffers, math and
// reference channels are independent of each other, so a frame's column range can be cut into
// pieces computed side by side. The canvas owns the threads (CColumnPool) and hands them to the
// drawing code through TraceTarget; without it, or for short work, the caller does it all.
class IColumnWorkers
{
public:
    using Work = void (*)(void* context, std::uint64_t begin, std::uint64_t end);

    // Calls work on disjoint ranges that together cover [0, count), each of at least grain
    // items but the last, on the pool's threads and on the caller's, and returns once every call
    // has returned. The ranges may run in any order; what they write must not overlap.
    virtual void ForEachRange(std::uint64_t count, std::uint64_t grain, Work work, void* context) = 0;

protected:
    ~IColumnWorkers() = default;
};

// The least work worth handing to another thread: about a hundred microseconds of min/max.
inline constexpr std::uint64_t kMinSamplesPerColumnTask = std::uint64_t{1} << 19;

// Runs f(begin, end) over [0, count) on the workers, or wholly on the caller when there are none
// (the workers themselves keep work of no more than grain items on the caller).
template <class F> void ForEachColumnRange(IColumnWorkers* workers, std::uint64_t count, std::uint64_t grain, F&& f)
{
    if (count == 0)
        return;
    if (!workers) {
        f(std::uint64_t{0}, count);
        return;
    }
    using Fn = std::remove_reference_t<F>;
    workers->ForEachRange(
        count, grain,
        [](void* context, std::uint64_t begin, std::uint64_t end) { (*static_cast<Fn*>(context))(begin, end); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

// Columns per task so that each task covers at least kMinSamplesPerColumnTask samples.
inline std::uint64_t ColumnGrain(std::uint64_t samplesPerColumn)
{
    const std::uint64_t per = samplesPerColumn ? samplesPerColumn : 1;
    return (kMinSamplesPerColumnTask + per - 1) / per;
}
