#include "tools/diag/RelaySerial.h"

#include "platform/Tick.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

using namespace korvel::test;

namespace {

class RelaySerial : public DiagToolFixture
{
protected:
    void* Board() const { return StandInDriver::BoardHandle(1); }
};

// Sleeps take no time; the tick moves with them.
struct FakeTicks
{
    // Both lambdas capture this, so the object has to stay in place until its destructor takes the
    // sources out again.
    explicit FakeTicks(std::uint32_t start) : now(start)
    {
        platform::SetTickSource([this] { return now; });
        platform::SetSleepSource([this](std::uint32_t ms) { now += ms; });
    }
    ~FakeTicks()
    {
        platform::ResetTickSource();
        platform::SetSleepSource({});
    }
    std::uint32_t now;
};

} // namespace

TEST(RelayKinds, MaskParameterKinds)
{
    for (std::uint32_t kind = 0; kind <= 60; ++kind) {
        const bool serial = kind < 25 || kind > 57 || kind == 26 || kind == 28 || kind == 39 || kind == 43 ||
                            kind == 51 || kind == 53 || kind == 55 || kind == 56;
        EXPECT_EQ(relay::UsesMaskParameter(kind), !serial) << kind;
    }
}

TEST_F(RelaySerial, MaskGoesOutMostSignificantBitFirst)
{
    // Bit 30 is set beforehand to show that the start clears it, and 0x5 stands for unrelated bits
    // that must survive.
    script().registers[{1, 16}] = 0x40000000u | 0x5;
    ASSERT_TRUE(relay::SendSerialMask(Board(), 0x8001));
    const auto writes = Writes();
    // Two opening writes, three for each of the 16 bits and two closing ones make 52, so the
    // closing pair sits at indices 50 and 51.
    ASSERT_EQ(writes.size(), 2u + 16 * 3 + 2);
    for (const auto& [reg, value] : writes)
        EXPECT_EQ(reg, 16u);
    // Start: bit 30 cleared, bit 29 set, other bits kept; then load cleared.
    EXPECT_EQ(writes[0].second, 0x20000005u);
    EXPECT_EQ(writes[1].second & (1u << 21), 0u);
    std::vector<int> data;
    std::uint32_t previous = writes[1].second;
    for (std::size_t i = 2; i < 2 + 48; ++i) {
        const std::uint32_t value = writes[i].second;
        // Bit 23 carries the data and counts only where bit 22 rises, so it is sampled once per
        // clock pulse.
        if ((value & (1u << 22)) && !(previous & (1u << 22)))
            data.push_back(value >> 23 & 1);
        previous = value;
    }
    EXPECT_EQ(data, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(writes[50].second & (1u << 21), 1u << 21);
    EXPECT_EQ(writes[51].second & (3u << 29), 0u);
    EXPECT_EQ(writes[51].second & 0x5u, 0x5u);
}

TEST_F(RelaySerial, BusyInterfaceTimesOutAfterASecondEvenAcrossTheTickWrap)
{
    script().registers[{1, 16}] = relay::kBusy;
    for (std::uint32_t start : {1000u, 0xFFFFFF00u}) {
        FakeTicks ticks(start);
        log.Clear();
        EXPECT_FALSE(relay::WaitSerdesReady(Board(), 1000));
        // The wait gives up only once more than 1000 ms have passed. From 0xFFFFFF00 the tick ends
        // at 0x2E9, and the unsigned difference is still 1001.
        EXPECT_EQ(ticks.now - start, 1001u) << start;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"[643] SERDES timeout after 1000 ms"});
    }
    script().registers[{1, 16}] = 0;
    EXPECT_TRUE(relay::WaitSerdesReady(Board(), 1000));
}

TEST_F(RelaySerial, FailedReadsAndWritesEndTheSequence)
{
    driver->Fail("KorvelReadRegister", 513);
    EXPECT_FALSE(relay::SendSerialMask(Board(), 1));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("[641] KorvelReadRegister (", 0), 0u) << log.Lines()[0];
    EXPECT_NE(log.Lines()[0].find(theDriverApi.ErrorToText(513)), std::string::npos);
    // The register is read before it is changed, so a failed read leaves no write behind.
    EXPECT_TRUE(Writes().empty());

    driver->ClearFailures();
    driver->Fail("KorvelWriteRegister", 513);
    log.Clear();
    EXPECT_FALSE(relay::SendSerialMask(Board(), 1));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("[642] KorvelWriteRegister (", 0), 0u) << log.Lines()[0];
}
