#include "calibration/report/ResponseChartGroups.h"
#include "calibration/engine/CalDataSeries.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct Key
{
    int channel, coupling, impedance, range;
};

std::vector<std::pair<std::size_t, std::size_t>> Groups(const std::vector<Key>& keys, bool onePerRange)
{
    std::vector<std::unique_ptr<CCalDataSeries>> owned;
    std::vector<CCalDataSeries*> series;
    for (const Key& k : keys) {
        owned.push_back(std::make_unique<CCalDataSeries>());
        owned.back()->m_channel = k.channel;
        owned.back()->m_coupling = k.coupling;
        owned.back()->m_impedance = k.impedance;
        owned.back()->m_inputRange = k.range;
        series.push_back(owned.back().get());
    }
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const ResponseChartGroup& g : GroupResponseCharts(series, onePerRange))
        out.emplace_back(g.first, g.count);
    return out;
}

} // namespace

TEST(ResponseChartGroups, ByChannelCouplingAndImpedance)
{
    using G = std::vector<std::pair<std::size_t, std::size_t>>;
    // Channel A at 50 ohm DC in three ranges, then the same ranges at 1 Mohm.
    const std::vector<Key> two{{0, 2, 2, 5}, {0, 2, 2, 6}, {0, 2, 2, 7},
                               {0, 2, 1, 5}, {0, 2, 1, 6}, {0, 2, 1, 7}};
    EXPECT_EQ(Groups(two, false), (G{{0, 3}, {3, 3}}));
    EXPECT_EQ(Groups(two, true), (G{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    // Only the coupling differs, then only the channel.
    EXPECT_EQ(Groups({{0, 2, 2, 5}, {0, 1, 2, 5}, {1, 1, 2, 5}}, false), (G{{0, 1}, {1, 1}, {2, 1}}));
    // A group that comes back later is a chart of its own again.
    EXPECT_EQ(Groups({{0, 2, 2, 5}, {1, 2, 2, 5}, {0, 2, 2, 6}}, false), (G{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(Groups({}, false), G{});
}
