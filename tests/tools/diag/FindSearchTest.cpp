#include "tools/diag/FindSearch.h"

#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

using namespace korvel::test;
using find::Button;
using find::Outcome;
using find::Position;

namespace {

constexpr std::uint32_t kSamples = 32;
constexpr int kRecords = 2;

// One board of two 8-bit channels, two records of 32 samples, one volt per code. The codes are
// 10 but for the pulses and dips the searches are tried on.
class FindSearchTest : public ::testing::Test
{
protected:
    FindSearchTest()
    {
        buffer = std::make_unique<CCaptureBuffer>();
        EXPECT_TRUE(buffer->Allocate(2, std::uint64_t{kRecords} * kSamples, kRecords, 8, 0));
        buffer->BitsPerSample = 8;
        buffer->BytesPerSample = 1;
        buffer->CodeShift = 0;
        buffer->SamplesPerRecord = kSamples;
        buffer->RecordsPerCapture = kRecords;
        buffer->SamplesPerSecond = 1e9;
        buffer->EnabledChannelMask = 3;
        buffer->EnabledChannelCount = 2;
        buffer->MidScaleCode = 0.0;
        buffer->FullScaleCode = 1.0;
        for (int c = 0; c < 2; ++c) {
            buffer->Channels[c].PeakToPeakInputRangeVolts = 1.0;
            buffer->Channels[c].ProbeAttenuation = 1.0;
            buffer->Channels[c].OffsetVolts = 0.0;
            for (int r = 0; r < kRecords; ++r)
                for (std::uint32_t s = 0; s < kSamples; ++s)
                    Set(c, r, s, 10);
        }
        for (std::uint32_t s : {5u, 6u, 7u, 20u, 21u, 22u, 23u, 24u})
            Set(0, 0, s, 100);
        Set(0, 1, 12, 200);
        Set(1, 0, 3, 0);
        Set(1, 0, 4, 0);
        Set(1, 0, 15, 255);
        for (std::uint32_t s : {10u, 11u, 30u, 31u})
            Set(1, 1, s, 100);
        buffers = {buffer.get()};
        ranges.channelTo = 1;
        ranges.recordTo = kRecords - 1;
        ranges.sampleTo = kSamples - 1;
    }
    void Set(int channel, int record, std::uint32_t sample, std::uint8_t code)
    {
        *buffer->GetSamplePointer(record, channel, sample) = code;
    }
    // One button from the last match; the end of the data always goes on from the other end.
    Outcome Press(const find::Criteria& criteria, Button button)
    {
        find::CFindSearch search(&buffers, true, 2, criteria);
        return search.Run(button, ranges, last, count, [this](bool) {
            ++continued;
            return true;
        });
    }

    TempHome home;
    LogCapture log;
    std::unique_ptr<CCaptureBuffer> buffer;
    std::vector<CCaptureBuffer*> buffers;
    find::Ranges ranges;
    Position last;
    std::uint32_t count = 0;
    int continued = 0;
};

find::Criteria Hex(int mode, std::uint64_t code, std::uint64_t x = 1)
{
    find::Criteria c;
    c.mode = mode;
    c.yCode = code;
    c.xSamples = x;
    return c;
}

find::Criteria Volts(int mode, double volts)
{
    find::Criteria c;
    c.mode = mode;
    c.unitsY = 2;
    c.yValue = volts;
    return c;
}

} // namespace

TEST_F(FindSearchTest, EveryModeWithEveryButton)
{
    struct Case
    {
        const char* name;
        find::Criteria criteria;
        Position first, next, lastMatch, previous;
        std::uint32_t count;
    } cases[] = {
        {"timebase offset 4", Hex(0, 0, 4), {0, 0, 3}, {0, 0, 7}, {1, 1, 28}, {1, 1, 24}, 28},
        {"value = 64h", Hex(1, 0x64), {0, 0, 5}, {0, 0, 6}, {1, 1, 31}, {1, 1, 30}, 12},
        {"value > 64h", Hex(2, 0x64), {0, 1, 12}, {1, 0, 15}, {1, 0, 15}, {0, 1, 12}, 2},
        {"value < 10 V", Volts(3, 10.0), {1, 0, 3}, {1, 0, 4}, {1, 0, 4}, {1, 0, 3}, 2},
        {"rising 50.5 V", Volts(4, 50.5), {0, 0, 5}, {0, 0, 20}, {1, 1, 30}, {1, 1, 10}, 6},
        {"falling 50.5 V", Volts(5, 50.5), {0, 0, 8}, {0, 0, 25}, {1, 1, 12}, {1, 0, 16}, 5},
        // Widths run from the leading edge to the first sample past the trailing one.
        {"positive = 2", Hex(6, 0x32, 2), {0, 1, 12}, {1, 0, 15}, {1, 0, 15}, {0, 1, 12}, 2},
        {"positive > 3", Hex(7, 0x32, 3), {0, 0, 5}, {0, 0, 20}, {0, 0, 20}, {0, 0, 5}, 2},
        {"positive < 3", Hex(8, 0x32, 3), {0, 1, 12}, {1, 0, 15}, {1, 0, 15}, {0, 1, 12}, 2},
        // One match: Next and Previous reach the end and go on from the other end to it again.
        {"negative = 13", Hex(9, 0x32, 13), {0, 0, 8}, {0, 0, 8}, {0, 0, 8}, {0, 0, 8}, 1},
        {"negative > 12", Hex(10, 0x32, 12), {0, 0, 8}, {1, 1, 12}, {1, 1, 12}, {0, 0, 8}, 2},
        {"negative < 15", Hex(11, 0x32, 15), {0, 0, 8}, {0, 0, 8}, {0, 0, 8}, {0, 0, 8}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expect = [&](Button button, const Position& at) {
            const Outcome o = Press(c.criteria, button);
            ASSERT_EQ(o.kind, Outcome::Match);
            EXPECT_EQ(o.at, at) << o.at.channel << " " << o.at.record << " " << o.at.sample;
            EXPECT_EQ(last, at);
        };
        expect(Button::First, c.first);
        expect(Button::Next, c.next);
        expect(Button::Last, c.lastMatch);
        expect(Button::Previous, c.previous);
        const Outcome counted = Press(c.criteria, Button::Count);
        EXPECT_EQ(counted.kind, Outcome::Counted);
        EXPECT_EQ(counted.count, c.count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(last, c.previous) << "Count moves no match";
    }
}

TEST_F(FindSearchTest, TheMatchsValueAndTheEndOfTheData)
{
    Outcome o = Press(Hex(1, 0xC8), Button::First);
    ASSERT_EQ(o.kind, Outcome::Match);
    EXPECT_EQ(o.at, (Position{0, 1, 12}));
    EXPECT_EQ(o.value, 200);
    EXPECT_EQ(o.bytesPerSample, 1u);
    // Find Next from the last record's last sample: one past it is the end, asked once.
    o = Press(Hex(1, 0xC8), Button::Next);
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(o.at, (Position{0, 1, 12}));

    // Declined, nothing changes.
    find::CFindSearch search(&buffers, true, 2, Hex(1, 0xC8));
    const Position before = last;
    o = search.Run(Button::Next, ranges, last, count, [](bool forward) {
        EXPECT_TRUE(forward);
        return false;
    });
    EXPECT_EQ(o.kind, Outcome::Declined);
    EXPECT_EQ(last, before);

    // Nothing at all: no question.
    o = Press(Hex(1, 0x99), Button::First);
    EXPECT_EQ(o.kind, Outcome::NoMatches);
    EXPECT_EQ(continued, 1);
    // Find Next with a match since the restart asks; starting over, nothing is found.
    count = 1;
    o = Press(Hex(1, 0x99), Button::Next);
    EXPECT_EQ(o.kind, Outcome::NoMatches);
    EXPECT_EQ(continued, 2);
    o = Press(Hex(1, 0x99), Button::Count);
    EXPECT_EQ(o.kind, Outcome::NoMatches);
}

TEST_F(FindSearchTest, RangesLimitTheSearch)
{
    ranges.channelFrom = ranges.channelTo = 1;
    ranges.recordFrom = ranges.recordTo = 1;
    ranges.sampleFrom = 11;
    ranges.sampleTo = 30;
    EXPECT_EQ(Press(Hex(1, 0x64), Button::Count).count, 2u); // 11 and 30
    EXPECT_EQ(Press(Hex(1, 0x64), Button::First).at, (Position{1, 1, 11}));
    EXPECT_EQ(Press(Hex(1, 0x64), Button::Last).at, (Position{1, 1, 30}));
    // Timebase offset 1 is the range's first sample.
    EXPECT_EQ(Press(Hex(0, 0, 1), Button::First).at, (Position{1, 1, 11}));
    // A pulse width not below the samples left finds nothing in the record.
    ranges.sampleFrom = 0;
    ranges.sampleTo = 31;
    EXPECT_EQ(Press(Hex(7, 0x32, 32), Button::First).kind, Outcome::NoMatches);
}

TEST_F(FindSearchTest, ValuesPastTheCodesAndTimesPastTheRecord)
{
    // Past the codes each comparison gives its answer for that side: every sample or none.
    EXPECT_EQ(Press(Volts(2, -1000.0), Button::Count).count, 2u * kRecords * kSamples);
    EXPECT_EQ(Press(Volts(3, 1e12), Button::Count).count, 2u * kRecords * kSamples);
    EXPECT_EQ(Press(Volts(1, 1e12), Button::Count).kind, Outcome::NoMatches);
    EXPECT_EQ(Press(Volts(3, -1e12), Button::Count).kind, Outcome::NoMatches);
    EXPECT_EQ(Press(Volts(1, -5.0), Button::Count).kind, Outcome::NoMatches);
    // Edges of levels past full scale: none (no wrap into a valid code).
    EXPECT_EQ(Press(Volts(4, 256.0 + 100.0), Button::First).kind, Outcome::NoMatches);
    EXPECT_EQ(Press(Volts(4, 256.0 * 65536.0 + 100.0), Button::First).kind, Outcome::NoMatches);

    // X in a time unit: X x factor x rate, rounded; past the record no match.
    find::Criteria c = Hex(0, 0);
    c.unitsX = 1; // ns at 1 GS/s: one sample each
    c.xValue = 4.4;
    EXPECT_EQ(Press(c, Button::First).at, (Position{0, 0, 3}));
    c.xValue = 1e30;
    EXPECT_EQ(Press(c, Button::First).kind, Outcome::NoMatches);
    c.unitsX = 4;
    c.xValue = 1e300;
    EXPECT_EQ(Press(c, Button::Count).kind, Outcome::NoMatches);
}

TEST_F(FindSearchTest, MissingBuffersAreLoggedAndMatchNothing)
{
    std::int64_t sample = -5;
    std::int64_t value = -5;
    find::CFindSearch stopped(&buffers, false, 2, Hex(0, 0));
    EXPECT_FALSE(stopped.FindInRecord(0, 0, 0, 32, true, sample, value));
    EXPECT_TRUE(log.Has("[1415] Invalid state for find"));
    find::CFindSearch none(nullptr, true, 2, Hex(0, 0));
    EXPECT_FALSE(none.FindInRecord(0, 0, 0, 32, true, sample, value));
    EXPECT_TRUE(log.Has("[1416] Null capture buffer array"));
    std::vector<CCaptureBuffer*> missing = {buffer.get(), nullptr};
    find::CFindSearch second(&missing, true, 2, Hex(0, 0));
    EXPECT_FALSE(second.FindInRecord(2, 0, 0, 32, true, sample, value));
    EXPECT_TRUE(log.Has("[1417] Null capture buffer"));
    EXPECT_EQ(sample, -5);
    // Runs past either end of the record are cut to it.
    find::CFindSearch search(&buffers, true, 2, Hex(1, 0x64));
    EXPECT_TRUE(search.FindInRecord(1, 1, 31, 1000, false, sample, value));
    EXPECT_EQ(sample, 31);
    EXPECT_FALSE(search.FindInRecord(1, 1, 40, 5, true, sample, value));
}
