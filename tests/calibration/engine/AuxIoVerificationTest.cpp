// The AUX connector's verification on the simulated board and calibrator: the bare simulator,
// the AUX cable of the known errors, a calibrator that cannot reach the high levels, and a
// board that cannot switch its connector to input.
#include "calibration/engine/CalRunContext.h"

#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/support/TestBoard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// One row of a point table. The status is compared as a whole word, marks included, and direction
// is 0 when the board drives the connector and 1 when it reads it.
struct Expected
{
    double expected;
    double measured;
    std::uint32_t status;
    std::int32_t direction;
};

// Calls the task directly rather than through the dispatcher, so the constructor sets the kind and
// number itself. The simulator's settings and error terms are shared by the whole process, so the
// destructor resets both for the tests that follow.
class AuxIoVerificationTest : public CalTaskFixture
{
protected:
    AuxIoVerificationTest() : savedSim(CSimCalConfig::Instance())
    {
        context->currentKind = CAL_TASK_AUX_IO;
        context->taskNumber = 1;
    }
    ~AuxIoVerificationTest() override
    {
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = savedSim;
    }
    CSimCalConfig savedSim;

    // The series stays owned by the run's results, so the reference must not be used after those
    // are freed.
    const CCalDataSeries& OnlySeries()
    {
        const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_AUX_IO);
        EXPECT_NE(array, nullptr);
        EXPECT_EQ(array ? array->size() : 0u, 1u);
        return (*array)[0];
    }
    static void ExpectPoints(const std::vector<CCalDataPoint>& points, const std::vector<Expected>& expected)
    {
        // A fatal check, because the loop indexes both lists with the same counter.
        ASSERT_EQ(points.size(), expected.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(points[i].expected, expected[i].expected, 1e-12);
            EXPECT_NEAR(points[i].measured, expected[i].measured, 1e-12);
            EXPECT_EQ(points[i].status, expected[i].status);
            EXPECT_EQ(points[i].taskIntegerB, expected[i].direction);
        }
    }
};

constexpr std::uint32_t P = CCalDataPoint::kPass;
constexpr std::uint32_t F = CCalDataPoint::kFail;

// The calibrator reads the 0 V it was given over {1, 27} and the board reads back its own High.
TEST_F(AuxIoVerificationTest, TheBareSimulatorPassesLowAndTheHighInputs)
{
    RunOnWorker([](CCalRunContext& c) { c.VerifyAuxIoTask(); });
    const CCalDataSeries& series = OnlySeries();
    EXPECT_EQ(series.m_channel, 0);
    EXPECT_EQ(series.m_coupling, 2);
    EXPECT_EQ(series.m_impedance, 2);
    EXPECT_EQ(series.m_inputRange, 10);
    // Two output points come first, Low then High, followed by inputs at 3.3 V, 5 V and 0 V. For
    // inputs the measured value is the logic level read, not a voltage. The calibrator reads 0 V
    // throughout, which fails the High output, and the board always reads 1, which fails the Low
    // input.
    ExpectPoints(series.m_points,
                 {{0.0, 0.0, P, 0}, {5.0, 0.0, F, 0}, {3.3, 1.0, P, 1}, {5.0, 1.0, P, 1}, {0.0, 1.0, F, 1}});
    // The limits explain the output verdicts: 0 V lies within -0.1 to 0.4 but outside 2.7 to 5.2.
    EXPECT_EQ(series.m_points[0].lowerLimit, -0.1);
    EXPECT_EQ(series.m_points[0].upperLimit, 0.4);
    EXPECT_EQ(series.m_points[1].lowerLimit, 2.7);
    EXPECT_EQ(series.m_points[1].upperLimit, 5.2);
    EXPECT_EQ(context->pointsTotal, 5);
    EXPECT_EQ(context->pointsFailed, 2);
    // The order is part of the check: the total of five, the task title, then for each point its
    // announcement, its verdict and a closing "1:0".
    EXPECT_THAT(sent, ::testing::ElementsAre("0:5", "2:Task 1 of 1: Verifying auxiliary IO ...",
                                             "3:Verifying board 1 : Output : Low ... ", "3:$PPASS\n", "1:0",
                                             "3:Verifying board 1 : Output : High ... ", "3:$FFAIL\n", "1:0",
                                             "3:Verifying board 1 : Input : High ... ", "3:$PPASS\n", "1:0",
                                             "3:Verifying board 1 : Input : High ... ", "3:$PPASS\n", "1:0",
                                             "3:Verifying board 1 : Input : Low ... ", "3:$FFAIL\n", "1:0"));
}

TEST_F(AuxIoVerificationTest, TheAuxCableAnswersBothWays)
{
    const struct
    {
        // Added to the output readings only: with 0.45 the Low output reads 0.45 V, over the 0.4 V
        // limit, while High reads 3.3 + 0.45 = 3.75 V and still passes. The input points are
        // unchanged.
        double cableError;
        // The highest level the calibrator can supply. At 3 V both the 3.3 V and 5 V points are
        // driven with 3 V and carry the mark 0x20000; at 2.5 V they keep their nominal levels,
        // with a measured value of 0.
        double calibratorMax;
        std::vector<Expected> points;
        // Skipped points are not counted as failures, yet they stay in the total of five.
        int failed, skipped;
    } cases[] = {
        {0.0,
         10.0,
         {{0.0, 0.0, P, 0}, {5.0, 3.3, P, 0}, {3.3, 1.0, P, 1}, {5.0, 1.0, P, 1}, {0.0, 0.0, P, 1}},
         0,
         0},
        // The defaults' Low window ends at 0.4 V.
        {0.45,
         10.0,
         {{0.0, 0.45, F, 0}, {5.0, 3.75, P, 0}, {3.3, 1.0, P, 1}, {5.0, 1.0, P, 1}, {0.0, 0.0, P, 1}},
         1,
         0},
        // 3 V still counts as High: clamped, tested and marked.
        {0.0,
         3.0,
         {{0.0, 0.0, P, 0},
          {5.0, 3.3, P, 0},
          {3.0, 1.0, P | 0x20000, 1},
          {3.0, 1.0, P | 0x20000, 1},
          {0.0, 0.0, P, 1}},
         0,
         0},
        // 2.5 V does not reach the High window: both High levels skipped.
        {0.0,
         2.5,
         {{0.0, 0.0, P, 0},
          {5.0, 3.3, P, 0},
          {3.3, 0.0, 0x10003, 1},
          {5.0, 0.0, 0x10003, 1},
          {0.0, 0.0, P, 1}},
         0,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cableError + c.calibratorMax);
        SetSimErrorTerms(CSimErrorTerms{.noise = false, .auxCable = true, .auxErrorVolts = c.cableError});
        CSimCalConfig::Instance().MaxLevel = c.calibratorMax;
        // A result slot accepts one allocation until it is freed, so the previous case's series
        // must go before the task runs again.
        context->FreeSeries();
        // Every case shares one context, so the counters and the recorded messages have to start
        // empty for the checks below.
        context->pointsFailed = context->pointsSkipped = context->pointsTotal = 0;
        sent.clear();
        RunOnWorker([](CCalRunContext& ctx) { ctx.VerifyAuxIoTask(); });
        ExpectPoints(OnlySeries().m_points, c.points);
        EXPECT_EQ(context->pointsFailed, c.failed);
        EXPECT_EQ(context->pointsSkipped, c.skipped);
        EXPECT_EQ(context->pointsTotal, 5);
        if (c.skipped)
            EXPECT_THAT(sent, ::testing::Contains("3:$SSKIP\n"));
    }
}

// A board that cannot switch to input keeps the two output points it recorded.
TEST_F(AuxIoVerificationTest, ABoardThatCannotSwitchToInputKeepsItsOutputPoints)
{
    TestBoard board;
    // Mode 13 is the one the task requests to turn the connector into an input, so the failure
    // strikes after both output points are done.
    board.failingAuxMode = 13;
    // The list belongs to the test and not to the worker's call, so points added before the
    // exception are still there afterwards.
    std::vector<CCalDataPoint> points;
    EXPECT_EQ(FailureOnWorker([&](CCalRunContext& c) { c.VerifyAuxIoOn(board, 0, points); }),
              "Configure AUX as digital input failed.");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].taskIntegerB, 0);
    EXPECT_EQ(points[1].expected, 5.0);
}

} // namespace
} // namespace korvel::test
