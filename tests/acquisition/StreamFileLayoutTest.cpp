// The bytes a Stream To Disk run leaves in its capture file: whichever layout the transfers have,
// whether the file is written unbuffered and whether it keeps the raw blocks, each transfer's slot
// holds its samples in the order the file format defines, sample by sample and channel by channel
// (a continuous stream's raw block has no record headers: the same bytes).
#include "acquisition/StreamToDiskRun.h"
#include "acquisition/VolumeFacts.h"

#include "board/CaptureBuffer.h"
#include "board/CaptureFileHeader.h"
#include "tests/acquisition/RecordingRunFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace korvel::test {
namespace {

constexpr int kChannels = 4;
constexpr int kSkipped = 1; // disabled: the enabled channels have a hole
constexpr std::uint32_t kSamples = 2048;

// The code of sample s of channel c in transfer n (from 1).
std::uint16_t Code(int n, int c, std::uint32_t s)
{
    return static_cast<std::uint16_t>(n * 97 + c * 4099 + s * 3);
}

class StreamFileLayoutTest : public RecordingRunFixture
{
protected:
    // Four 16-bit channels, channel 1 off; every transfer writes its own codes into the buffer,
    // through the buffer's own addressing, whatever layout the board was set up for.
    void Open()
    {
        OpenTestBoards(1, 16, kChannels);
        Config().Boards[0].Channels[kSkipped].Disabled = true;
        {
            CBoardSettings& settings = Master().GetSettings();
            auto lock = settings.Lock();
            settings.DisabledChannelMask |= 1u << kSkipped;
        }
        Master().onTransfer = [this, previous = Master().onTransfer](CCaptureBuffer* b) {
            const int n = transfers.load() + 1;
            for (int c = 0; c < kChannels; ++c) {
                if (c == kSkipped)
                    continue;
                for (std::uint32_t s = 0; s < b->SamplesPerRecord; ++s) {
                    const std::uint16_t code = Code(n, c, s);
                    if (std::uint8_t* p = b->GetSamplePointer(0, c, s))
                        std::memcpy(p, &code, 2);
                }
            }
            previous(b);
        };
    }

    // One transfer's slot as the format lays it out: interleaved, the enabled channels' samples
    // alternate; else each channel's record follows the previous channel's.
    static std::string Slot(int n, bool interleaved)
    {
        std::string bytes;
        auto put = [&bytes](std::uint16_t code) { bytes.append(reinterpret_cast<const char*>(&code), 2); };
        if (interleaved) {
            for (std::uint32_t s = 0; s < kSamples; ++s)
                for (int c = 0; c < kChannels; ++c)
                    if (c != kSkipped)
                        put(Code(n, c, s));
        } else {
            for (int c = 0; c < kChannels; ++c)
                if (c != kSkipped)
                    for (std::uint32_t s = 0; s < kSamples; ++s)
                        put(Code(n, c, s));
        }
        return bytes;
    }
};

TEST_F(StreamFileLayoutTest, EveryTransferLandsInItsSlotInTheFormatsOrder)
{
    struct Case
    {
        const char* name;
        bool fifo; // FIFO streaming: the transfers interleave the channels
        bool unbuffered;
        bool raw; // the block as transferred; else the binary format's records
        std::uint32_t sector; // the volume's, when unbuffered
        int ring; // 0: a run of `transfers`; else an endless run over a ring of that many slotCount
        int transfers;
    };
    const Case cases[] = {
        {"interleaved, unbuffered", true, true, false, 4096, 0, 5},
        {"interleaved, unbuffered, 512-byte sectors", true, true, false, 512, 0, 5},
        {"channel after channel, unbuffered", false, true, false, 4096, 0, 5},
        {"channel after channel, unbuffered, 512-byte sectors", false, true, false, 512, 0, 5},
        {"channel after channel, buffered", false, false, false, 4096, 0, 5},
        {"interleaved, buffered", true, false, false, 4096, 0, 5},
        {"raw channel after channel, unbuffered", false, true, true, 4096, 0, 5},
        {"raw channel after channel, unbuffered, 512-byte sectors", false, true, true, 512, 0, 5},
        {"endless ring, channel after channel, unbuffered", false, true, false, 4096, 4, 10},
        {"endless ring, interleaved, unbuffered, 512-byte sectors", true, true, false, 512, 4, 10},
        {"endless raw ring, interleaved, unbuffered", true, true, true, 4096, 4, 10},
    };
    Open();
    struct SystemVolume
    {
        ~SystemVolume() { VolumeFacts::SetSource({}); }
    } restore;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VolumeFacts::SetSource([&k](const std::filesystem::path&) {
            VolumeFacts facts;
            facts.ok = true;
            facts.bytesPerSector = k.sector;
            facts.freeBytes = 1ull << 40;
            facts.fileSystem = "ext4";
            return facts;
        });
        log.Clear();
        transfers = 0;
        Master().triggered = true;
        StreamToDiskSettings(kSamples, k.ring ? k.ring : k.transfers, true);
        Config().EnableFifoStreaming = k.fifo;
        Config().DisableFileCache = k.unbuffered;
        Config().StreamWriteRawData = k.raw;
        Config().StreamAcquireUntilAborted = k.ring != 0;
        ScriptedPrompts prompts;
        if (k.ring) {
            HoldAfter(k.transfers);
            // The engine still shows the last run's count until it starts.
            fake->cancelWhen = [this, &k] {
                return transfers.load() >= k.transfers && Engine().BuffersDone.load() >= k.transfers;
            };
        } else {
            afterTransfer = [](int) {};
            fake->cancelWhen = nullptr;
        }
        prompts.Answer(platform::IDOK, "Saved " + std::to_string(k.transfers) + " transfers to");
        CStreamToDiskRun run(*fake, System(), Config());
        run.Run(false);
        ASSERT_EQ(Engine().BuffersDone.load(), k.transfers);
        EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::HasSubstr(
                                     k.unbuffered ? "KorvelCache enabled" : "KorvelCache disabled")));

        CAPTURE_FILE_HEADER h{};
        ASSERT_TRUE(ReadCaptureFileHeader(run.Path(), &h, nullptr));
        const int slotCount = k.ring ? k.ring : k.transfers;
        EXPECT_EQ(h.SamplesPerRecord, kSamples);
        EXPECT_EQ(h.BytesPerSample, 2u);
        EXPECT_EQ(h.RecordsPerBoard, 1u);
        EXPECT_EQ(h.Acquisitions, static_cast<std::uint32_t>(slotCount));
        EXPECT_EQ(h.RingStart, k.ring ? static_cast<std::uint32_t>(k.transfers % k.ring) : 0u);
        EXPECT_EQ(h.Flags, capture_file::FlagNoRecordInfo | (k.fifo ? capture_file::FlagInterleaved : 0u) |
                               (k.raw ? capture_file::FlagRaw : 0u));
        // The area is whole sectors when unbuffered; its channel entries follow the fixed header.
        EXPECT_EQ(h.HeaderAreaSize, !k.unbuffered ? capture_file::kHeaderAreaSize : k.sector == 512 ? 3072u : 4096u);
        const std::string bytes = ReadFileBytes(run.Path());
        CAPTURE_CHANNEL_HEADER skipped{};
        ASSERT_GE(bytes.size(), sizeof h + (kSkipped + 1) * sizeof skipped);
        std::memcpy(&skipped, bytes.data() + sizeof h + kSkipped * sizeof skipped, sizeof skipped);
        EXPECT_EQ(skipped.Disabled, 1u);

        const std::size_t slotBytes = std::size_t(kChannels - 1) * kSamples * 2;
        ASSERT_EQ(bytes.size(), h.HeaderAreaSize + slotCount * slotBytes);
        for (int slot = 0; slot < slotCount; ++slot) {
            // Slot k of a ring holds the last transfer n with (n - 1) mod ring = k.
            int n = slot + 1;
            while (k.ring && n + k.ring <= k.transfers)
                n += k.ring;
            EXPECT_TRUE(bytes.compare(h.HeaderAreaSize + slot * slotBytes, slotBytes, Slot(n, k.fifo)) == 0)
                << "slot " << slot << " should hold transfer " << n;
        }
    }
}

} // namespace
} // namespace korvel::test
