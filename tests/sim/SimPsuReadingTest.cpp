#include "sim/SimPsuReading.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// What the power monitor's conversion makes of a code: volts of the 1024-code span, then the
// diode's gain about its own offset.
double DiodeCelsius(const SimPsuInput& in, std::int32_t code)
{
    return (code * in.fullScale / 1024.0 - in.diodeOffset) * in.gain + in.offset;
}

TEST(SimPsuReadingTest, DiodeTemperaturesReadBackAboutTheirIdealWithTheChannelsOwnOffset)
{
    struct Case
    {
        const char* what;
        double ideal, offset, gain, diodeOffset;
    };
    const Case cases[] = {
        {"2.105 V diode", 80.0, 0.0, -90.90909090909092, 2.105},
        {"0.708 V diode", 80.0, 80.0, -666.6666666666667, 0.708},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimPsuInput in;
        in.type = 4;
        in.ideal = c.ideal;
        in.offset = c.offset;
        in.gain = c.gain;
        in.diodeOffset = c.diodeOffset;
        for (const int draw : {0, 16384, kSimPsuDrawMax}) {
            const double celsius = DiodeCelsius(in, SimulatedPsuCode(in, draw));
            // Within the +-1.05 error band of the ideal, a few codes of conversion (1023 against
            // 1024 codes, the cut) aside.
            EXPECT_NEAR(celsius, c.ideal, c.ideal * 0.105 + 3 * 2.25 / 1024 * -c.gain);
        }
    }
}

TEST(SimPsuReadingTest, InternalTemperaturesAreTenBitTwosComplementAndCodesStayInRange)
{
    SimPsuInput in;
    in.type = 3;
    in.limitFraction = 0.0;
    in.ideal = -1.0;
    EXPECT_EQ(SimulatedPsuCode(in, 0), 1020);
    in.ideal = 40.0;
    EXPECT_EQ(SimulatedPsuCode(in, 0), 160);
    in.ideal = 500.0;
    EXPECT_EQ(SimulatedPsuCode(in, 0), 511);
    in.type = 2;
    in.ideal = 100.0;
    EXPECT_EQ(SimulatedPsuCode(in, 0), 1023);
    in.ideal = -1.0;
    EXPECT_EQ(SimulatedPsuCode(in, 0), 0);
    in.fullScale = 0.0;
    EXPECT_EQ(SimulatedPsuCode(in, 0), 0);
}

} // namespace
} // namespace korvel::test
