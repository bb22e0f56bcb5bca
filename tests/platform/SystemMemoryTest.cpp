#include "platform/SystemMemory.h"

#include <gtest/gtest.h>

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
