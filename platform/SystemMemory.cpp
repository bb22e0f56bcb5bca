#include "platform/SystemMemory.h"

#include "platform/ProcFile.h"
#include "platform/Thread.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::uint64_t kUserAddressSpace = 128ull << 40;

// "Name:   1234 kB" -> bytes (no unit: a count).
bool ReadField(std::string_view line, std::string_view name, std::uint64_t& out)
{
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':')
        return false;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc())
        return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    out = line.find("kB") != std::string_view::npos ? value * 1024 : value;
    return true;
}

template <typename Visit> void ForEachLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        visit(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

struct Block
{
    std::size_t size = 0;
    bool reusable = false; // kept when freed
};

// A freed reusable block. Its pages stay ours until it is advised (MADV_FREE); after that the
// kernel may take them back when memory runs short.
struct Kept
{
    void* block = nullptr;
    bool advised = false;
};

std::mutex g_blocksMutex;
std::unordered_map<const void*, Block> g_blocks;
// Freed reusable blocks, all of g_keptSize bytes.
std::vector<Kept> g_kept;
std::size_t g_keptSize = 0;

std::size_t RoundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// Takes every kept block out of the list (the lock held), for unmapping after it is let go.
std::vector<Kept> TakeKept(std::size_t& size)
{
    size = g_keptSize;
    g_keptSize = 0;
    return std::exchange(g_kept, {});
}

void Unmap(const std::vector<Kept>& blocks, std::size_t size)
{
    for (const Kept& kept : blocks)
        munmap(kept.block, size);
}

// Writes a byte of every page, so a ring's transfers do not fault: it maps the pages of a fresh
// block (zeros written: one fault a page, where reading first would fault twice) and takes back
// those of an advised one from the kernel, which then cannot reclaim them (its bytes rewritten).
void TouchPages(void* block, std::size_t size, bool fresh)
{
    const std::size_t page = PageSize() ? PageSize() : 4096;
    auto* bytes = static_cast<volatile std::uint8_t*>(block);
    for (std::size_t at = 0; at < size; at += page)
        bytes[at] = fresh ? 0 : bytes[at];
}

// Advising a block costs a TLB shoot-down on every core running our threads (about 0.1 ms a
// block): a ring of hundreds would hold up the end of its run. The advisor does it on its own
// thread once no block has been kept for a while, so back-to-back runs of one size never pay it
// and an idle program gets its pages advised within seconds.
constexpr auto kAdviseDelay = std::chrono::seconds(1);

class Advisor
{
public:
    // Made once and never freed: blocks freed during the program's exit find it ended, not gone.
    static Advisor& Instance()
    {
        static Advisor* advisor = new Advisor;
        static struct Ender
        {
            ~Ender() { advisor->Stop(true); }
        } ender;
        return *advisor;
    }

    // A block was kept: advise the kept ones after the delay. The thread runs only while advice
    // is pending, so an idle program has no thread of it.
    void Schedule()
    {
        std::unique_lock lock(m_mutex);
        if (m_ending)
            return;
        m_due = std::chrono::steady_clock::now() + kAdviseDelay;
        m_pending = true;
        if (!m_running) {
            Thread finished = std::move(m_thread);
            m_running = true;
            m_thread = Thread("memory advisor", [this] { Run(); });
            lock.unlock();
            finished.Join(); // the last one has returned or is about to
            return;
        }
        lock.unlock();
        m_wake.notify_all();
    }

    // Drops the pending advice (the kept blocks are gone) and waits for the thread to end; at exit
    // for good.
    void Stop(bool forGood)
    {
        Thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_pending = false;
            m_ending = m_ending || forGood;
            m_stopping = true;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        thread.Join();
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        // A block kept while the thread was stopping still gets its advice.
        if (m_pending && !m_running && !m_ending) {
            m_running = true;
            m_thread = Thread("memory advisor", [this] { Run(); });
        }
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (m_pending && !m_stopping) {
            if (m_wake.wait_until(lock, m_due, [this] { return m_stopping; }))
                break;
            if (std::chrono::steady_clock::now() < m_due)
                continue; // another block kept meanwhile: wait again from its time
            m_pending = false;
            lock.unlock();
            AdviseKeptBlocks();
            lock.lock();
        }
        m_running = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_due{};
    bool m_pending = false;
    bool m_running = false;
    bool m_stopping = false;
    bool m_ending = false;
    Thread m_thread;
};

// Fresh zeroed pages for bytes (see AllocateLarge), their size in size; MAP_FAILED on failure.
void* MapFresh(std::size_t bytes, bool largePages, bool* gotLarge, std::size_t& size)
{
    void* block = MAP_FAILED;
    if (largePages) {
        if (const std::uint64_t hugePage = LargePageMinimum()) {
            size = RoundUp(bytes, static_cast<std::size_t>(hugePage));
            // Huge pages are reserved at mmap time, so an empty pool fails here, not later.
            block =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
            if (block != MAP_FAILED && gotLarge)
                *gotLarge = true;
        }
    }
    if (block == MAP_FAILED) {
        size = RoundUp(bytes, PageSize());
        const std::size_t huge = TransparentHugePageSize();
        if (huge != 0 && size >= huge) {
            // Blocks of a transparent huge page or more start on one, and are advised for them:
            // faulting such a block in then takes one fault per huge page instead of one per
            // page. The over-reserved head and tail go back at once.
            const std::size_t reserve = size + huge;
            void* wide = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (wide != MAP_FAILED) {
                auto* start = static_cast<std::uint8_t*>(wide);
                auto* aligned =
                    reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), huge));
                if (aligned > start)
                    munmap(start, static_cast<std::size_t>(aligned - start));
                const std::size_t tail = static_cast<std::size_t>(start + reserve - (aligned + size));
                if (tail)
                    munmap(aligned + size, tail);
                block = aligned;
                madvise(block, size, MADV_HUGEPAGE); // a hint; kernels without THP refuse it
            }
        }
        if (block == MAP_FAILED) {
            block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block != MAP_FAILED && largePages)
                madvise(block, size, MADV_HUGEPAGE);
        }
    }
    return block;
}

// MapFresh, once more after the kept blocks are given back when it fails (an address-space or
// commit limit), registered as reusable or not.
void* AllocateBlock(std::size_t bytes, bool largePages, bool* gotLarge, bool reusable)
{
    if (gotLarge)
        *gotLarge = false;
    if (bytes == 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::size_t size = 0;
    void* block = MapFresh(bytes, largePages, gotLarge, size);
    if (block == MAP_FAILED && KeptBlockBytes() != 0) {
        ReleaseKeptBlocks();
        block = MapFresh(bytes, largePages, gotLarge, size);
    }
    if (block == MAP_FAILED)
        return nullptr;
    std::lock_guard lock(g_blocksMutex);
    g_blocks[block] = Block{size, reusable};
    return block;
}

} // namespace

MemInfo ParseMemInfo(std::string_view text)
{
    MemInfo info;
    std::uint64_t memFree = 0;
    std::uint64_t memAvailable = UINT64_MAX;
    const std::pair<std::string_view, std::uint64_t*> fields[] = {
        {"MemTotal", &info.memTotal},
        {"MemFree", &memFree},
        {"MemAvailable", &memAvailable},
        {"CommitLimit", &info.commitLimit},
        {"Committed_AS", &info.committedAs},
        {"Hugepagesize", &info.hugePageSize},
        {"HugePages_Total", &info.hugePagesTotal},
        {"HugePages_Free", &info.hugePagesFree},
    };
    ForEachLine(text, [&](std::string_view line) {
        for (const auto& [name, value] : fields)
            if (ReadField(line, name, *value))
                break;
    });
    info.memAvailable = memAvailable != UINT64_MAX ? memAvailable : memFree;
    return info;
}

std::uint64_t ParseVmSize(std::string_view status)
{
    std::uint64_t size = 0;
    ForEachLine(status, [&](std::string_view line) { ReadField(line, "VmSize", size); });
    return size;
}

std::uint64_t AvailableVirtualFrom(std::optional<std::uint64_t> addressLimit, std::uint64_t vmSize)
{
    const std::uint64_t limit = addressLimit.value_or(kUserAddressSpace);
    return limit > vmSize ? limit - vmSize : 0;
}

MemoryStatus MemoryStatusFrom(const MemInfo& info, std::uint64_t availableVirtual)
{
    MemoryStatus status;
    status.totalPhysical = info.memTotal;
    status.availablePhysical = info.memAvailable;
    // Overcommitted systems report more committed than the limit.
    status.availablePageFile = info.commitLimit > info.committedAs ? info.commitLimit - info.committedAs : 0;
    status.availableVirtual = availableVirtual;
    return status;
}

std::uint64_t AvailableVirtual()
{
    const auto status = ReadProcFile("/proc/self/status");
    const std::uint64_t vmSize = status ? ParseVmSize(*status) : 0;
    rlimit limit{};
    std::optional<std::uint64_t> addressLimit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        addressLimit = limit.rlim_cur;
    return AvailableVirtualFrom(addressLimit, vmSize);
}

bool GetMemoryStatus(MemoryStatus& out)
{
    const auto text = ReadProcFile("/proc/meminfo");
    if (!text)
        return false;
    out = MemoryStatusFrom(ParseMemInfo(*text), AvailableVirtual());
    return true;
}

std::size_t PageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t TransparentHugePageSize()
{
    // "never" turns them off; "madvise" and "always" honour the advice.
    static const std::size_t size = [] {
        const auto mode = ReadProcFile("/sys/kernel/mm/transparent_hugepage/enabled");
        if (!mode || mode->find("[never]") != std::string::npos)
            return std::size_t{0};
        const auto text = ReadProcFile("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        std::size_t value = 0;
        if (text)
            std::from_chars(text->data(), text->data() + text->size(), value);
        return value >= PageSize() && (value & (value - 1)) == 0 ? value : std::size_t{0};
    }();
    return size;
}

std::uint64_t LargePageMinimum()
{
    const auto text = ReadProcFile("/proc/meminfo");
    return text ? ParseMemInfo(*text).hugePageSize : 0;
}

bool LargePagesAvailable()
{
    const auto text = ReadProcFile("/proc/meminfo");
    return text && ParseMemInfo(*text).hugePagesFree > 0;
}

void* AllocateLarge(std::size_t bytes, bool largePages, bool* gotLarge)
{
    return AllocateBlock(bytes, largePages, gotLarge, false);
}

void* AllocateReusable(std::size_t bytes, bool largePages, bool* gotLarge)
{
    // Pool pages are reserved, not reclaimable: such blocks are never kept.
    if (largePages || bytes == 0)
        return AllocateLarge(bytes, largePages, gotLarge);
    if (gotLarge)
        *gotLarge = false;
    const std::size_t size = RoundUp(bytes, PageSize());
    std::vector<Kept> stale;
    std::size_t staleSize = 0;
    {
        std::lock_guard lock(g_blocksMutex);
        if (g_keptSize == size && !g_kept.empty()) {
            const Kept kept = g_kept.back();
            g_kept.pop_back();
            g_blocks[kept.block] = Block{size, true};
            if (kept.advised)
                TouchPages(kept.block, size, false);
            return kept.block;
        }
        // A ring of another size: the old one would only add to the new one.
        stale = TakeKept(staleSize);
    }
    Unmap(stale, staleSize);
    void* block = AllocateBlock(bytes, false, nullptr, true);
    if (block)
        TouchPages(block, size, true);
    return block;
}

void AdviseKeptBlocks()
{
    // Under the lock, so no block is handed out again while it is being advised.
    std::lock_guard lock(g_blocksMutex);
    for (Kept& kept : g_kept) {
        if (!kept.advised && madvise(kept.block, g_keptSize, MADV_FREE) == 0)
            kept.advised = true;
    }
}

std::size_t AdvisedBlockBytes()
{
    std::lock_guard lock(g_blocksMutex);
    std::size_t bytes = 0;
    for (const Kept& kept : g_kept)
        bytes += kept.advised ? g_keptSize : 0;
    return bytes;
}

void ReleaseKeptBlocks()
{
    std::vector<Kept> kept;
    std::size_t size = 0;
    {
        std::lock_guard lock(g_blocksMutex);
        kept = TakeKept(size);
    }
    Unmap(kept, size);
    // Nothing is left to advise: its thread ends.
    Advisor::Instance().Stop(false);
}

std::size_t KeptBlockBytes()
{
    std::lock_guard lock(g_blocksMutex);
    return g_kept.size() * g_keptSize;
}

std::size_t LargeBlockSize(const void* block)
{
    std::lock_guard lock(g_blocksMutex);
    const auto it = g_blocks.find(block);
    return it == g_blocks.end() ? 0 : it->second.size;
}

bool FreeLarge(void* block)
{
    if (!block)
        return true;
    std::size_t size = 0;
    bool reusable = false;
    {
        std::lock_guard lock(g_blocksMutex);
        const auto it = g_blocks.find(block);
        if (it == g_blocks.end()) {
            errno = EINVAL;
            return false;
        }
        size = it->second.size;
        reusable = it->second.reusable;
        g_blocks.erase(it);
    }
    // Kept pages stay mapped for the next block of their size; once advised, the kernel may take
    // them back (they then read as zeros) instead of writing them out when memory runs short.
    if (reusable) {
        std::vector<Kept> stale;
        std::size_t staleSize = 0;
        {
            std::lock_guard lock(g_blocksMutex);
            if (g_keptSize != size)
                stale = TakeKept(staleSize);
            g_keptSize = size;
            g_kept.push_back(Kept{block, false});
        }
        Unmap(stale, staleSize);
        Advisor::Instance().Schedule();
        return true;
    }
    return munmap(block, size) == 0;
}

} // namespace platform
