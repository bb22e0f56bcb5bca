/*
 * Checks the minimum, maximum, mean and over-range readings of a capture, and the high and low
 * levels of a square wave, on captures built in memory. The codes are set up so that the expected
 * volts equal the codes written. A system channel number counts through the channels of the boards
 * in turn and so picks the buffer from an array of raw pointers; the test's own smart pointers
 * keep those captures alive. Failing input is judged by the exact text of the exception, so
 * rewording a message breaks these tests.
 */
#include "board/CaptureBuffer.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "core/Tchar_exception.h"
#include "tests/support/TempHome.h"
#include "tests/support/WorkFolderScope.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// An in-memory capture of one record on two channels, 12-bit codes at one volt per code,
// 1 MS/s: half a period of 1 kHz is 500 samples.
std::unique_ptr<CCaptureBuffer> Capture(const std::vector<std::uint32_t>& channel0,
                                        const std::vector<std::uint32_t>& channel1)
{
    auto b = std::make_unique<CCaptureBuffer>();
    // The length comes from channel0 and indexes both vectors, so channel1 must be at least as
    // long.
    const auto S = static_cast<std::uint32_t>(channel0.size());
    // Two bytes per sample; widening S first keeps the product from wrapping at 32 bits. EXPECT is
    // used because ASSERT returns without a value, which a function with a result can't do.
    EXPECT_TRUE(b->Allocate(2, std::uint64_t{S} * 2, 1, 12, 0));
    b->BitsPerSample = 12;
    b->BytesPerSample = 2;
    b->CodeShift = 4;
    b->SamplesPerRecord = S;
    b->RecordsPerCapture = 1;
    b->SamplesPerSecond = 1e6;
    b->EnabledChannelMask = 3;
    b->EnabledChannelCount = 2;
    b->MidScaleCode = 0.0;
    b->FullScaleCode = 1.0;
    const std::vector<std::uint32_t>* codes[] = {&channel0, &channel1};
    for (int c = 0; c < 2; ++c) {
        b->Channels[c].PeakToPeakInputRangeVolts = 1.0;
        b->Channels[c].ProbeAttenuation = 1.0;
        for (std::uint32_t s = 0; s < S; ++s) {
            // The 12-bit code sits in the upper bits of the word, matching CodeShift: code 90 is
            // stored as 1440. A code above 4095 would lose its top bits in the cast.
            const std::uint16_t word = static_cast<std::uint16_t>((*codes[c])[s] << 4);
            std::memcpy(b->GetSamplePointer(0, c, s), &word, 2);
        }
    }
    return b;
}

// A 1 kHz square wave from low to high codes: high for lead samples, then low and high for
// lowSpan and 500 samples in turn.
std::vector<std::uint32_t> Square(std::uint32_t low, std::uint32_t high, int lead, int lowSpan,
                                  int total = 3000)
{
    std::vector<std::uint32_t> v;
    while (static_cast<int>(v.size()) < total) {
        // The vector is empty just on the first pass, so lead sets the first high run alone.
        // Square(10, 90, 200, 500) is high on [0, 200), low on [200, 700) and high on [700, 1200).
        v.insert(v.end(), v.empty() ? lead : 500, high);
        v.insert(v.end(), lowSpan, low);
    }
    // Whole high and low runs are appended, so the loop can overshoot: 700, 1700, 2700, then 3700
    // samples, cut here to 3000.
    v.resize(static_cast<std::size_t>(total));
    return v;
}

// Returns the message of the Tchar_exception that f throws. A call that doesn't throw gives
// "(none)", which then shows up as a mismatch; other exception types pass through and fail the
// test.
std::string Failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Tchar_exception& e) {
        return e.Message();
    }
    return "(none)";
}

class WaveformStatsTest : public ::testing::Test
{
protected:
    // Must be declared before m_work, which is built from it and destroyed first.
    korvel::test::TempHome m_home;
    korvel::test::WorkFolderScope m_work{m_home};
};

} // namespace

TEST_F(WaveformStatsTest, SystemChannelReadsItsBoardAndOverRangeBit)
{
    EXPECT_EQ(SplitSystemChannel(5, 4).board, 1);
    EXPECT_EQ(SplitSystemChannel(5, 4).channel, 1);
    const std::vector<std::uint32_t> flat20(1000, 20);
    const std::vector<std::uint32_t> flat70(1000, 70);
    auto board0 = Capture(flat20, flat20);
    std::vector<std::uint32_t> ramp(1000);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // Ten ramps of 0 to 99, so the mean is 4950 / 100 = 49.5.
        ramp[i] = i % 100;
    }
    auto board1 = Capture(flat70, ramp);
    board1->Flags |= 4096u << 1; // channel B over range
    const std::vector<CCaptureBuffer*> buffers = {board0.get(), board1.get()};

    // Channel 3 of boards of 2 channels: board 1, channel B.
    double mn = 0, mx = 0, mean = 0, rms = 0;
    int over = 0;
    // 3 / 2 = 1 gives the board and 3 % 2 = 1 the channel. The zero start and length don't mean an
    // empty span: the ramp's top, 99, is still found.
    EXPECT_EQ(WaveformStats(&buffers, 2, 3, &mn, &mx, &mean, &rms, &over, 0, 0), 1);
    EXPECT_EQ(mn, 0.0);
    EXPECT_EQ(mx, 99.0);
    EXPECT_NEAR(mean, 49.5, 1e-9);
    EXPECT_EQ(over, 1);
    // Board 1's channel A, null pointers allowed, a span of 10 samples.
    EXPECT_EQ(WaveformStats(&buffers, 2, 2, nullptr, nullptr, &mean, nullptr, &over, 10, 10), 1);
    EXPECT_NEAR(mean, 70.0, 1e-9);
    // Channel B's bit is still set on this board, so the flag has to be read per channel.
    EXPECT_EQ(over, 0);
    EXPECT_EQ(WaveformStats(&buffers, 2, 1, nullptr, &mx, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(mx, 20.0);

    const std::vector<CCaptureBuffer*> missing = {board0.get(), nullptr};
    EXPECT_EQ(
        Failure([&] { WaveformStats(nullptr, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0); }),
        "Invalid capture buffer array");
    EXPECT_EQ(
        Failure([&] { WaveformStats(&missing, 2, 2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0); }),
        "Board Capture buffer is NULL");
    // Channel 4 maps to board 2, past the end of the two-entry array, and is reported like a null
    // entry.
    EXPECT_EQ(
        Failure([&] { WaveformStats(&buffers, 2, 4, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0); }),
        "Board Capture buffer is NULL");
    board1->Channels[1].Disabled = 1;
    EXPECT_EQ(
        Failure([&] { WaveformStats(&buffers, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0); }),
        "Channel is disabled");
    // Channel 2 is board 1's channel A, still enabled, so the span is what fails: 990 + 20 = 1010
    // runs past the 1000 samples.
    EXPECT_EQ(
        Failure([&] { WaveformStats(&buffers, 2, 2, nullptr, nullptr, &mean, nullptr, nullptr, 990, 20); }),
        "Channel get waveform stats failed");
}

TEST_F(WaveformStatsTest, SquareWaveLevelsBetweenItsEdges)
{
    // Falling edge at 200, rising at 700: spans [250, 650) low and [750, 1150) high.
    const std::vector<std::uint32_t> flat(3000, 0);
    // The wave is on channel B; channel A is flat, so reading the wrong channel would find no
    // edge. Each span keeps 50 samples away from the edges on both sides.
    auto b = Capture(flat, Square(10, 90, 200, 500));
    b->Flags |= 4096u << 1;
    const std::vector<CCaptureBuffer*> buffers = {b.get()};
    double high = 0;
    double low = 0;
    int over = 0;
    SquareWaveLevels(&buffers, 2, 1, 50.0, high, low, over);
    EXPECT_NEAR(high, 90.0, 1e-9);
    EXPECT_NEAR(low, 10.0, 1e-9);
    EXPECT_EQ(over, 1);

    // Crossings come relative to the trigger point; a pre-trigger window moves nothing.
    b->Flags = 0;
    // The falling edge at sample 200 is now 100 after the trigger. Without adding the 100 back,
    // the low span would be [150, 550), with 50 high samples in it, and its average 20 instead of
    // 10.
    b->PreTriggerSamples = 100;
    SquareWaveLevels(&buffers, 2, 1, 50.0, high, low, over);
    EXPECT_NEAR(high, 90.0, 1e-9);
    EXPECT_NEAR(low, 10.0, 1e-9);
    EXPECT_EQ(over, 0);

    // The first edge sought is the falling one, which a constant 90 never has. A low run of 5000
    // is cut at sample 3000, before it can rise; one of 600 puts the edges at 200 and 800, against
    // the 500 of half a period.
    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> codes;
        const char* text;
    } const cases[] = {
        {"edges 1.2 half periods apart", Square(10, 90, 200, 600),
         "Rising and falling edges distance is not what is should be"},
        {"no falling edge", std::vector<std::uint32_t>(3000, 90), "Finding first edge failed"},
        {"no rising edge after it", Square(10, 90, 200, 5000), "Finding second edge failed"},
    };
    for (const Case& c : cases) {
        auto bad = Capture(flat, c.codes);
        const std::vector<CCaptureBuffer*> one = {bad.get()};
        EXPECT_EQ(Failure([&] { SquareWaveLevels(&one, 2, 1, 50.0, high, low, over); }), c.text) << c.what;
    }
}
