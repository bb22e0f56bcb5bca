#include "dsp/RealFft.h"

#include "platform/Thread.h"
#include "platform/VectorLoop.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

// FFTW's r2c transform in place, then our layout: FFTW's kernel is e^(-2 pi i j k / n), so its
// imaginary parts are the negatives of ours, and bin n/2 lands behind the n values, from where it
// moves into slot 1.
//
// FFTW's planner serves one thread at a time (its execute calls any number): every plan is made
// under one lock. Plans live until the process ends, so a transform running on a plan that was just
// replaced by a better one is never cut short.

namespace {

constexpr int kMaxLog = 30;
// FFTW's alignment offset in doubles (0 .. 7 for its widest vectors), and one class for data off
// the double grid, planned without vector alignment.
constexpr int kAlignClasses = 9;
constexpr int kUnaligned = kAlignClasses - 1;
// Bounds a measured plan, so a length first seen while the planner measures waits no longer.
constexpr double kMeasureSeconds = 20.0;
// At exit the planner thread gets this long to finish a plan; after it, it is left to the exit.
constexpr std::uint32_t kPlannerJoin_ms = 200;

int AlignClass(const double* data)
{
    const int offset = fftw_alignment_of(const_cast<double*>(data));
    return offset % int(sizeof(double)) == 0 ? std::min(offset / int(sizeof(double)), kUnaligned - 1)
                                             : kUnaligned;
}

struct PlanKey
{
    int Direction; // 0 forward, 1 inverse
    int Log;
    int Align;
};

fftw_plan MakePlan(const PlanKey& key, double* data, unsigned flags)
{
    const int n = 1 << key.Log;
    if (key.Align == kUnaligned) {
        flags |= FFTW_UNALIGNED;
    }
    auto* spectrum = reinterpret_cast<fftw_complex*>(data);
    return key.Direction == 0 ? fftw_plan_dft_r2c_1d(n, data, spectrum, flags)
                              : fftw_plan_dft_c2r_1d(n, spectrum, data, flags);
}

class Planner
{
public:
    static Planner& Instance()
    {
        // Made once and left to the process's end when its thread outlasts the join at exit.
        static Planner* planner = new Planner;
        static struct Ender
        {
            ~Ender() { planner->End(); }
        } ender;
        return *planner;
    }

    fftw_plan PlanFor(int direction, int log, double* data)
    {
        const PlanKey key{direction >= 0 ? 0 : 1, log, AlignClass(data)};
        Slot& slot = SlotOf(key);
        if (fftw_plan plan = slot.Plan.load(std::memory_order_acquire)) {
            return plan;
        }
        {
            std::lock_guard lock(m_planMutex);
            if (fftw_plan plan = slot.Plan.load(std::memory_order_acquire)) {
                return plan;
            }
            // A quick plan does not touch the arrays it is made for.
            Publish(slot, MakePlan(key, data, FFTW_ESTIMATE));
        }
        Queue(key, false);
        return slot.Plan.load(std::memory_order_acquire);
    }

    void PlanAhead(int direction, int log, const double* data)
    {
        if (!m_background.load(std::memory_order_relaxed)) {
            // A quick plan now, on this thread; it does not touch the arrays.
            PlanFor(direction, log, const_cast<double*>(data));
            return;
        }
        Queue(PlanKey{direction >= 0 ? 0 : 1, log, AlignClass(data)}, true);
    }

    void SetBackgroundPlanning(bool on) { m_background.store(on, std::memory_order_relaxed); }

    void WaitIdle()
    {
        std::unique_lock lock(m_queueMutex);
        m_idle.wait(lock, [this] { return m_quick.empty() && m_measure.empty() && !m_busy; });
    }

    void SetWisdomFile(const std::filesystem::path& file)
    {
        std::lock_guard lock(m_planMutex);
        m_wisdomFile = file;
        if (!file.empty()) {
            // A missing or unreadable file leaves the planner as it was.
            fftw_import_wisdom_from_filename(file.c_str());
        }
    }

private:
    struct Slot
    {
        std::atomic<fftw_plan> Plan{nullptr};
        bool Measured = false; // under the queue lock: measured or queued to be
        bool QuickQueued = false;
    };

    Planner() { fftw_set_timelimit(kMeasureSeconds); }

    Slot& SlotOf(const PlanKey& key) { return m_slots[key.Direction][key.Log][key.Align]; }

    // Under m_planMutex.
    void Publish(Slot& slot, fftw_plan plan)
    {
        if (!plan) {
            return;
        }
        if (fftw_plan old = slot.Plan.exchange(plan, std::memory_order_acq_rel)) {
            m_retired.push_back(old);
        }
    }

    void Queue(const PlanKey& key, bool quickFirst)
    {
        if (!m_background.load(std::memory_order_relaxed)) {
            return;
        }
        std::lock_guard lock(m_queueMutex);
        if (m_ending) {
            return;
        }
        Slot& slot = SlotOf(key);
        if (quickFirst && !slot.QuickQueued && !slot.Plan.load(std::memory_order_acquire)) {
            slot.QuickQueued = true;
            m_quick.push_back(key);
        }
        if (!slot.Measured) {
            slot.Measured = true;
            m_measure.push_back(key);
        }
        if (!m_thread.Joinable()) {
            m_thread = platform::Thread("fft planner", [this] { Run(); });
        }
        m_wake.notify_one();
    }

    void Run()
    {
        for (;;) {
            PlanKey key{};
            bool quick = false;
            {
                std::unique_lock lock(m_queueMutex);
                m_busy = false;
                m_idle.notify_all();
                m_wake.wait(lock, [this] { return m_ending || !m_quick.empty() || !m_measure.empty(); });
                if (m_ending) {
                    return;
                }
                quick = !m_quick.empty();
                std::deque<PlanKey>& from = quick ? m_quick : m_measure;
                key = from.front();
                from.pop_front();
                m_busy = true;
            }
            if (quick) {
                MakeQuick(key);
            } else {
                MakeMeasured(key);
            }
        }
    }

    void MakeQuick(const PlanKey& key)
    {
        Slot& slot = SlotOf(key);
        std::lock_guard lock(m_planMutex);
        if (slot.Plan.load(std::memory_order_acquire)) {
            return;
        }
        if (double* arrays = PlanningArrays(key)) {
            Publish(slot, MakePlan(key, PlanningData(key, arrays), FFTW_ESTIMATE));
            fftw_free(arrays);
        }
    }

    void MakeMeasured(const PlanKey& key)
    {
        // Measuring overwrites the arrays: it runs on arrays of its own, at the data's alignment.
        double* arrays = PlanningArrays(key);
        if (!arrays) {
            return;
        }
        std::lock_guard lock(m_planMutex);
        Publish(SlotOf(key), MakePlan(key, PlanningData(key, arrays), FFTW_MEASURE));
        fftw_free(arrays);
        SaveWisdom();
    }

    static double* PlanningArrays(const PlanKey& key)
    {
        return fftw_alloc_real(RealFftDataSize(std::size_t(1) << key.Log) + kAlignClasses);
    }

    // FFTW's arrays start on its widest alignment; an unaligned plan serves any address.
    static double* PlanningData(const PlanKey& key, double* arrays)
    {
        return key.Align == kUnaligned ? arrays : arrays + key.Align;
    }

    // Under m_planMutex. Written aside and renamed, so a reader never meets half a file.
    void SaveWisdom()
    {
        if (m_wisdomFile.empty()) {
            return;
        }
        std::filesystem::path aside = m_wisdomFile;
        aside += ".new";
        if (fftw_export_wisdom_to_filename(aside.c_str())) {
            std::error_code ec;
            std::filesystem::rename(aside, m_wisdomFile, ec);
        }
    }

    void End()
    {
        {
            std::lock_guard lock(m_queueMutex);
            m_ending = true;
            m_quick.clear();
            m_measure.clear();
            m_wake.notify_all();
        }
        if (m_thread.Joinable() && !m_thread.Join(kPlannerJoin_ms)) {
            // Still measuring: the planner stays alive for it (it is never freed) and the process
            // ends it.
            return;
        }
    }

    std::mutex m_planMutex;
    Slot m_slots[2][kMaxLog + 1][kAlignClasses];
    std::vector<fftw_plan> m_retired;
    std::filesystem::path m_wisdomFile;

    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<PlanKey> m_quick;
    std::deque<PlanKey> m_measure;
    bool m_busy = false;
    bool m_ending = false;
    std::atomic<bool> m_background{true};
    platform::Thread m_thread;
};

bool ValidLength(int n)
{
    return n >= 2 && (n & (n - 1)) == 0 && n <= (1 << kMaxLog);
}

// data[2k + 1] = -data[2k + 1] for 2k + 1 < n, by the sign bit, in a plain loop over every value
// so that the AVX2 variant flips four a step (on 128-bit vectors this pass took a quarter of a
// 1024-point transform's time).
KORVEL_VECTOR_LOOP void NegateOdd(double* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t v;
        std::memcpy(&v, data + i, sizeof v);
        v ^= std::uint64_t(i & 1) << 63;
        std::memcpy(data + i, &v, sizeof v);
    }
}

} // namespace

void RealFft(int n, int direction, double* data)
{
    if (!ValidLength(n) || !data) {
        return;
    }
    const std::size_t nn = std::size_t(n);
    fftw_plan plan = Planner::Instance().PlanFor(direction, std::countr_zero(unsigned(n)), data);
    if (!plan) {
        return;
    }
    auto* spectrum = reinterpret_cast<fftw_complex*>(data);
    if (direction >= 0) {
        fftw_execute_dft_r2c(plan, data, spectrum);
        NegateOdd(data, nn);
        data[1] = data[nn];
    } else {
        // FFTW's half spectrum of the sequence, halved: its inverse then gives n/2 times the sequence.
        data[nn] = 0.5 * data[1];
        data[nn + 1] = 0;
        data[1] = 0;
        for (std::size_t i = 0; i < nn; i += 2) {
            data[i] *= 0.5;
            data[i + 1] *= -0.5;
        }
        fftw_execute_dft_c2r(plan, spectrum, data);
    }
}

void RealFftForwardConjugate(int n, double* data)
{
    if (!ValidLength(n) || !data) {
        return;
    }
    if (fftw_plan plan = Planner::Instance().PlanFor(1, std::countr_zero(unsigned(n)), data)) {
        fftw_execute_dft_r2c(plan, data, reinterpret_cast<fftw_complex*>(data));
        data[1] = data[n];
    }
}

void RealFftPlanAhead(int n, const double* data)
{
    if (ValidLength(n) && data) {
        Planner::Instance().PlanAhead(1, std::countr_zero(unsigned(n)), data);
    }
}

void RealFftWaitForPlans()
{
    Planner::Instance().WaitIdle();
}

void RealFftSetBackgroundPlanning(bool on)
{
    Planner::Instance().SetBackgroundPlanning(on);
}

void RealFftSetWisdomFile(const std::filesystem::path& file)
{
    Planner::Instance().SetWisdomFile(file);
}

double* RealFftAllocate(std::size_t count)
{
    return static_cast<double*>(std::aligned_alloc(64, (count * sizeof(double) + 63) / 64 * 64));
}

void RealFftFree(double* data)
{
    std::free(data);
}
