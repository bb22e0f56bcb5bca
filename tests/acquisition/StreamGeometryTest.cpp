/*
 * Checks the pure calculations behind a streaming run: transfer size, sample width, pack mode in
 * effect, recording path and enabled channel count. The functions are called with literal inputs,
 * so no board is opened and no file is written.
 */
#include "acquisition/StreamGeometry.h"

#include "core/Config.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(StreamGeometry, BytesPerTransferByPackModeIn64Bits)
{
    struct Case
    {
        std::int64_t channels, records, samples;
        int packMode, bytesPerSample;
        std::int64_t bytes;
    };
    // Mode 1 stores one byte per sample even at a width of two, and mode 2 three bytes for two
    // samples. A channel count of zero or less gives 0, not a negative size.
    const Case cases[] = {
        {4, 1, 1 << 20, 0, 2, 8ll << 20},
        {1, 1, 1000, 1, 2, 1000},
        {2, 3, 1001, 2, 2, 2 * 3 * 1001 * 3 / 2}, // the whole product is halved: 9009
        {1, 1, 4096, 3, 2, 8192},                 // not a packing mode: unpacked
        {1, 1, 4096, 0, 1, 4096},
        // Beyond 32 bits: 8 channels x 1024 records x 1 Mi samples x 2 bytes = 16 GiB.
        {8, 1024, 1 << 20, 0, 2, 16ll << 30},
        {0, 1, 4096, 0, 2, 0},
        {-1, 1, 4096, 0, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StreamBytesPerTransfer(c.channels, c.records, c.samples, c.packMode, c.bytesPerSample),
                  c.bytes)
            << c.channels << " x " << c.records << " x " << c.samples << " mode " << c.packMode;
}

TEST(StreamGeometry, PackedWidthsOnlyWhereTheBoardSupportsThem)
{
    // Stands for a board that packs in mode 2 only; an unsupported mode falls back to the full 16
    // bits and to mode 0.
    const auto only2 = [](int mode) { return mode == 2; };
    EXPECT_EQ(StreamBitsPerSample(2, true, 2, only2), 12);
    EXPECT_EQ(StreamBitsPerSample(2, true, 1, only2), 16);
    EXPECT_EQ(StreamBitsPerSample(2, false, 2, only2), 16);
    EXPECT_EQ(StreamBitsPerSample(1, true, 0, only2), 8);
    EXPECT_EQ(EffectivePackMode(true, 2, only2), 2);
    EXPECT_EQ(EffectivePackMode(true, 1, only2), 0);
    EXPECT_EQ(EffectivePackMode(false, 2, only2), 0);
    EXPECT_EQ(EffectivePackMode(true, 3, only2), 0);
}

TEST(StreamGeometry, CaptureFilePathAddsTheSeparatorAndTheExactExtensionOnce)
{
    EXPECT_EQ(RecordingFilePath("/data", "run", "/home/u/"), "/data/run.kvb");
    EXPECT_EQ(RecordingFilePath("/data/", "run.kvb", "/home/u/"), "/data/run.kvb");
    // The extension is compared with its case, so .KVB does not count as present.
    EXPECT_EQ(RecordingFilePath("/data", "run.KVB", "/home/u/"), "/data/run.KVB.kvb");
    // The third argument takes over when the folder is empty.
    EXPECT_EQ(RecordingFilePath("", "run", "/home/u/"), "/home/u/run.kvb");
}

TEST(StreamGeometry, WithoutAnyFolderTheCaptureFileStaysInTheWorkingFolder)
{
    EXPECT_EQ(RecordingFilePath("", "run", ""), "run.kvb");
}

TEST(StreamGeometry, EnabledChannelsAreThoseWithAZeroDisabledWord)
{
    CConfig config;
    config.SetDefaults(1, 2, 2, 0);
    config.ChannelCount = 4;
    for (int c = 0; c < 4; ++c)
        config.GetTrace(c)->Disabled = c == 1;
    EXPECT_EQ(EnabledChannelCount(config), 3);
}
