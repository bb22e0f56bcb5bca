#include "platform/SystemMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr const char* kMemInfo = "MemTotal:       24680656 kB\n"
                                 "MemFree:        23649236 kB\n"
                                 "MemAvailable:   23991340 kB\n"
                                 "Buffers:           12345 kB\n"
                                 "CommitLimit:    12340328 kB\n"
                                 "Committed_AS:     316584 kB\n"
                                 "HugePages_Total:      16\n"
                                 "HugePages_Free:        3\n"
                                 "Hugepagesize:       2048 kB\n";

} // namespace

TEST(SystemMemory, ReadsTheMemInfoText)
{
    const auto info = platform::ParseMemInfo(kMemInfo);
    EXPECT_EQ(info.memTotal, 24680656ull * 1024);
    EXPECT_EQ(info.memAvailable, 23991340ull * 1024);
    EXPECT_EQ(info.commitLimit, 12340328ull * 1024);
    EXPECT_EQ(info.committedAs, 316584ull * 1024);
    EXPECT_EQ(info.hugePagesTotal, 16u); // counts, not kB
    EXPECT_EQ(info.hugePagesFree, 3u);
    EXPECT_EQ(info.hugePageSize, 2ull << 20);

    const auto status = platform::MemoryStatusFrom(info, 1234);
    EXPECT_EQ(status.totalPhysical, info.memTotal);
    EXPECT_EQ(status.availablePhysical, info.memAvailable);
    EXPECT_EQ(status.availablePageFile, (12340328ull - 316584ull) * 1024);
    EXPECT_EQ(status.availableVirtual, 1234u);

    // An overcommitted system, an old kernel without MemAvailable and none without huge pages.
    const auto old = platform::ParseMemInfo("MemTotal: 1000 kB\nMemFree: 400 kB\n"
                                            "CommitLimit: 100 kB\nCommitted_AS: 900 kB\n");
    EXPECT_EQ(old.memAvailable, 400u * 1024);
    EXPECT_EQ(old.hugePageSize, 0u);
    EXPECT_EQ(platform::MemoryStatusFrom(old, 0).availablePageFile, 0u);
}

TEST(SystemMemory, VirtualAddressSpaceLeft)
{
    EXPECT_EQ(platform::ParseVmSize("Name:\tx\nVmPeak:\t  9000 kB\nVmSize:\t  8000 kB\n"), 8000u * 1024);
    EXPECT_EQ(platform::AvailableVirtualFrom(std::nullopt, 1ull << 30), (128ull << 40) - (1ull << 30));
    EXPECT_EQ(platform::AvailableVirtualFrom(4ull << 30, 1ull << 30), 3ull << 30);
    EXPECT_EQ(platform::AvailableVirtualFrom(1ull << 30, 2ull << 30), 0u);

    platform::MemoryStatus status;
    ASSERT_TRUE(platform::GetMemoryStatus(status));
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_GT(status.availableVirtual, 0u);
    EXPECT_EQ(platform::PageSize() & (platform::PageSize() - 1), 0u);
}

TEST(SystemMemory, LargePageRequestFallsBackWhenThePoolIsEmpty)
{
    constexpr std::size_t kBytes = 3u << 20;
    bool gotLarge = true;
    auto* block = static_cast<volatile unsigned char*>(platform::AllocateLarge(kBytes, true, &gotLarge));
    ASSERT_NE(block, nullptr);
    if (!platform::LargePagesAvailable()) {
        EXPECT_FALSE(gotLarge);
    }
    const std::size_t size = platform::LargeBlockSize(const_cast<unsigned char*>(block));
    EXPECT_GE(size, kBytes);
    if (gotLarge) {
        EXPECT_EQ(size, 4u << 20); // whole 2 MiB pages
    }
    for (std::size_t i = 0; i < size; i += platform::PageSize()) {
        EXPECT_EQ(block[i], 0u);
        block[i] = 1;
    }
    EXPECT_TRUE(platform::FreeLarge(const_cast<unsigned char*>(block)));
    EXPECT_FALSE(platform::FreeLarge(const_cast<unsigned char*>(block))); // already gone
    EXPECT_TRUE(platform::FreeLarge(nullptr));

    void* normal = platform::AllocateLarge(1000, false, &gotLarge);
    ASSERT_NE(normal, nullptr);
    EXPECT_FALSE(gotLarge);
    EXPECT_EQ(platform::LargeBlockSize(normal), platform::PageSize());
    EXPECT_TRUE(platform::FreeLarge(normal));
    EXPECT_EQ(platform::AllocateLarge(0, false), nullptr);

    // A block of a transparent huge page or more starts on one; its trimmed reserve leaves
    // exactly the block's pages mapped, all zero, and freeing it returns them.
    const std::size_t huge = platform::TransparentHugePageSize();
    if (huge != 0) {
        for (const std::size_t bytes : {huge, 2 * huge + 4096, 5 * huge - 1}) {
            SCOPED_TRACE(bytes);
            auto* wide = static_cast<unsigned char*>(platform::AllocateLarge(bytes, false, &gotLarge));
            ASSERT_NE(wide, nullptr);
            EXPECT_FALSE(gotLarge);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % huge, 0u);
            const std::size_t size = platform::LargeBlockSize(wide);
            EXPECT_EQ(size, (bytes + platform::PageSize() - 1) / platform::PageSize() * platform::PageSize());
            EXPECT_EQ(wide[0], 0u);
            EXPECT_EQ(wide[size - 1], 0u);
            wide[size - 1] = 1;
            EXPECT_TRUE(platform::FreeLarge(wide));
        }
    }
}

// Freed reusable blocks stay mapped for the next ones of their size; plain blocks, blocks of
// another size and a release give the kept memory back.
TEST(SystemMemory, ReusableBlocksAreKeptForTheNextOfTheirSize)
{
    platform::ReleaseKeptBlocks();
    const std::size_t page = platform::PageSize();
    auto* a = static_cast<unsigned char*>(platform::AllocateReusable(3 * page - 1, false));
    void* b = platform::AllocateReusable(3 * page, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(platform::LargeBlockSize(a), 3 * page);
    a[0] = 7;
    EXPECT_TRUE(platform::FreeLarge(a));
    EXPECT_TRUE(platform::FreeLarge(b));
    EXPECT_EQ(platform::KeptBlockBytes(), 6 * page);
    EXPECT_EQ(platform::LargeBlockSize(a), 0u);
    EXPECT_FALSE(platform::FreeLarge(a)); // kept is not allocated

    // A plain block of the size is fresh memory; freeing it keeps nothing.
    auto* plain = static_cast<unsigned char*>(platform::AllocateLarge(3 * page, false));
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, a);
    EXPECT_NE(plain, b);
    EXPECT_EQ(plain[0], 0u);
    EXPECT_TRUE(platform::FreeLarge(plain));
    EXPECT_EQ(platform::KeptBlockBytes(), 6 * page);

    // The next two of the size are the kept ones, holding what they held unless the kernel took
    // the pages (zeros); a third is new.
    auto* c = static_cast<unsigned char*>(platform::AllocateReusable(2 * page + 1, false));
    void* d = platform::AllocateReusable(3 * page, false);
    std::vector<void*> got{c, d}, kept{a, b};
    std::sort(got.begin(), got.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(got, kept);
    EXPECT_TRUE(a[0] == 7 || a[0] == 0);
    EXPECT_EQ(platform::KeptBlockBytes(), 0u);
    void* e = platform::AllocateReusable(3 * page, false);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e, a);
    EXPECT_NE(e, b);

    // Keeping a block of another size, or asking for one, unmaps those kept before.
    EXPECT_TRUE(platform::FreeLarge(c));
    EXPECT_TRUE(platform::FreeLarge(d));
    void* wide = platform::AllocateReusable(5 * page, false);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(platform::KeptBlockBytes(), 0u);
    EXPECT_TRUE(platform::FreeLarge(e));
    EXPECT_EQ(platform::KeptBlockBytes(), 3 * page);
    EXPECT_TRUE(platform::FreeLarge(wide));
    EXPECT_EQ(platform::KeptBlockBytes(), 5 * page);
    platform::ReleaseKeptBlocks();
    EXPECT_EQ(platform::KeptBlockBytes(), 0u);

    // Huge-page pool requests are plain blocks.
    void* large = platform::AllocateReusable(3 * page, true);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(platform::FreeLarge(large));
    EXPECT_EQ(platform::KeptBlockBytes(), 0u);
    EXPECT_EQ(platform::AllocateReusable(0, false), nullptr);
}

// Rings are made and freed by several threads at once.
TEST(SystemMemory, ReusableBlocksMadeAndFreedOnSeveralThreads)
{
    platform::ReleaseKeptBlocks();
    const std::size_t page = platform::PageSize();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([page, t] {
            for (int round = 0; round < 50; ++round) {
                auto* p = static_cast<unsigned char*>(
                    platform::AllocateReusable((1 + (round + t) % 2) * page, false));
                ASSERT_NE(p, nullptr);
                p[0] = static_cast<unsigned char>(round);
                ASSERT_TRUE(platform::FreeLarge(p));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::size_t kept = platform::KeptBlockBytes();
    EXPECT_TRUE(kept % page == 0 && kept <= 4 * 2 * page) << kept;
    platform::ReleaseKeptBlocks();
}

// A kept block is left to the kernel only when advised; handed out again, its pages are in place
// and hold what they held, or zeros for a page the kernel took.
TEST(SystemMemory, AdvisedBlocksComeBackWithTheirPagesInPlace)
{
    platform::ReleaseKeptBlocks();
    const std::size_t page = platform::PageSize();
    auto* a = static_cast<unsigned char*>(platform::AllocateReusable(4 * page, false));
    ASSERT_NE(a, nullptr);
    std::memset(a, 0xAB, 4 * page);
    ASSERT_TRUE(platform::FreeLarge(a));
    platform::AdviseKeptBlocks();
    EXPECT_EQ(platform::AdvisedBlockBytes(), 4 * page);
    auto* b = static_cast<unsigned char*>(platform::AllocateReusable(4 * page, false));
    ASSERT_EQ(b, a);
    EXPECT_EQ(platform::AdvisedBlockBytes(), 0u);
    for (std::size_t p = 0; p < 4; ++p) {
        const unsigned char first = b[p * page];
        EXPECT_TRUE(first == 0xAB || first == 0) << p;
        EXPECT_EQ(std::count(b + p * page, b + (p + 1) * page, first), static_cast<long>(page)) << p;
    }
    // Written again, it is ours: the next advice and hand-out keep or zero whole pages only.
    b[0] = 1;
    ASSERT_TRUE(platform::FreeLarge(b));
    EXPECT_EQ(platform::KeptBlockBytes(), 4 * page);
    platform::ReleaseKeptBlocks();
    EXPECT_EQ(platform::AdvisedBlockBytes(), 0u);
}

// The advisor's thread runs only while advice is pending: releasing the kept blocks ends it, so
// the process is left with no thread of it (a fork then needs none to be safe).
TEST(SystemMemory, ReleasingTheKeptBlocksEndsTheAdvisorsThread)
{
    const auto threads = [] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            count += entry.is_directory() ? 1 : 0;
        return count;
    };
    platform::ReleaseKeptBlocks();
    const std::size_t before = threads();
    const std::size_t page = platform::PageSize();
    ASSERT_TRUE(platform::FreeLarge(platform::AllocateReusable(2 * page, false)));
    EXPECT_EQ(threads(), before + 1);
    platform::ReleaseKeptBlocks();
    EXPECT_EQ(threads(), before);
    EXPECT_EQ(platform::KeptBlockBytes(), 0u);
}
