#include "calibration/engine/AmplitudeSearch.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs the search from percent over a scripted sequence of over-range flags ('x' over range,
// '.' within); the percentages it set after each reading, and whether it finished.
struct Walk
{
    std::vector<double> percents;
    bool finished = false;
    AmplitudeSearch last;
};

Walk Search(double percent, const std::string& script, double minPercent = 95.0)
{
    Walk walk;
    AmplitudeSearch search;
    search.percent = percent;
    for (const char reading : script) {
        search = NextAmplitudeSearch(search, reading == 'x', minPercent);
        walk.percents.push_back(search.percent);
        if (search.finished)
            break;
    }
    walk.finished = search.finished;
    walk.last = search;
    return walk;
}

} // namespace

// An input that never clips rises one point per reading, for as long as the caller goes on.
TEST(AmplitudeSearch, NeverClippingRisesByOnePoint)
{
    const Walk walk = Search(95.0, "....");
    EXPECT_EQ(walk.percents, (std::vector<double>{96, 97, 98, 99}));
    EXPECT_FALSE(walk.finished);
    EXPECT_EQ(walk.last.phase, AmplitudeSearch::Phase::Rising);
}

// Clipping at once: down by 0.2 per over-range reading until six clean readings in a row, then
// 95 % of that level and six readings there; the sixth ends the search.
TEST(AmplitudeSearch, ClippingAtOnceFallsThenSettles)
{
    const Walk walk = Search(95.0, "xx......"
                                "......");
    ASSERT_TRUE(walk.finished);
    ASSERT_EQ(walk.percents.size(), 14u);
    EXPECT_NEAR(walk.percents[0], 94.8, 1e-9);
    EXPECT_NEAR(walk.percents[1], 94.6, 1e-9);
    for (std::size_t i = 2; i < 7; ++i)
        EXPECT_NEAR(walk.percents[i], 94.6, 1e-9) << i; // five clean readings counted
    EXPECT_NEAR(walk.percents[7], 94.6 * 0.95, 1e-9);   // the sixth moves to 95 %
    for (std::size_t i = 8; i < 14; ++i)
        EXPECT_NEAR(walk.percents[i], 94.6 * 0.95, 1e-9) << i;
    EXPECT_EQ(walk.last.phase, AmplitudeSearch::Phase::Settling);
}

// An over-range reading during the falling phase starts the clean count again; over-range
// readings while settling change nothing.
TEST(AmplitudeSearch, OverRangeRestartsTheCleanCount)
{
    struct Case
    {
        const char* what;
        std::string script;
        double minPercent;
        double settled;       // percent after the search moved to the settling phase
        std::size_t readings; // readings until finished
    } const cases[] = {
        {"rise, clip, six clean",
         "..x......"
         "......",
         95, 96.8 * 0.95, 15},
        {"clean count restarted",
         "x.....x......"
         "......",
         95, 94.6 * 0.95, 19},
        {"over range while settling",
         "x......"
         "x.x.x.",
         95, 94.8 * 0.95, 13},
        {"minimum 100 %",
         "x......"
         "......",
         100, 94.8, 13},
    };
    for (const Case& c : cases) {
        const Walk walk = Search(95.0, c.script, c.minPercent);
        EXPECT_TRUE(walk.finished) << c.what;
        EXPECT_EQ(walk.percents.size(), c.readings) << c.what;
        EXPECT_NEAR(walk.last.percent, c.settled, 1e-9) << c.what;
    }
}

TEST(AmplitudeSearch, FinishedSearchStays)
{
    AmplitudeSearch done;
    done.finished = true;
    done.percent = 50;
    done.phase = AmplitudeSearch::Phase::Settling;
    const AmplitudeSearch next = NextAmplitudeSearch(done, true, 95.0);
    EXPECT_TRUE(next.finished);
    EXPECT_EQ(next.percent, 50);
}
