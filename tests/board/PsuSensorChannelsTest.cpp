#include "board/PsuSensorChannels.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

TEST(PsuSensorChannels, EmptyUntilFilled)
{
    CPsuSensorChannels table;
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.m_deviceCount, 0);
    EXPECT_EQ(table.m_board, nullptr);
    EXPECT_EQ(table.GetChannelInfo(0), nullptr);
    table.m_deviceCount = 2;
    table.m_channels.resize(20);
    EXPECT_NE(table.GetChannelInfo(19), nullptr);
    EXPECT_EQ(table.GetChannelInfo(20), nullptr);
    EXPECT_EQ(table.GetChannelInfo(-1), nullptr);
    EXPECT_FALSE(table.GetChannelInfo(0)->IsPresent());
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.m_deviceCount, 0);
}

TEST(PsuSensorChannelInfo, CodesBecomeValuesByType)
{
    LogCapture log;
    CPsuSensorChannelInfo temperature;
    temperature.type = CPsuSensorChannelInfo::TypeInternalTemperature;
    CPsuSensorChannelInfo voltage;
    voltage.type = CPsuSensorChannelInfo::TypeVoltage;
    voltage.fullScale = 7.0;
    voltage.offset = -1.0;
    CPsuSensorChannelInfo diode;
    diode.type = CPsuSensorChannelInfo::TypeDiodeTemperature;
    diode.fullScale = 2.048;
    diode.gain = -500.0;

    struct Case
    {
        const CPsuSensorChannelInfo* channel;
        int code;
        double value;
    };
    const Case cases[] = {
        {&temperature, 100, 25.0},    {&temperature, 512, 128.0},
        {&temperature, 513, -127.75}, {&temperature, 1023, -0.25},
        {&voltage, 512, 2.5},         {&voltage, 1024, 1023 * 7.0 / 1024 - 1.0},
        {&voltage, -5, -1.0},         {&diode, 350, (0.7 - 0.708) * -500.0},
    };
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_TRUE(c.channel->CodeToValue(c.code, &value));
        EXPECT_NEAR(value, c.value, 1e-9) << c.code;
    }
    EXPECT_TRUE(log.Has("[1379] Code out of range 1024"));
    EXPECT_TRUE(log.Has("[1379] Code out of range -5"));
}

} // namespace
