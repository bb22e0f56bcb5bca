/*
 * Checks the second derivatives of a natural cubic spline, whose curvature is 0 at both ends. The
 * function returns 1 and fills the output for three or more points; for two it returns 0 and
 * writes nothing.
 */
#include "core/Spline.h"

#include <gtest/gtest.h>
#include <vector>

TEST(Spline, FewerThanThreePointsWriteNothing)
{
    const double x[] = {0.0, 1.0};
    const double y[] = {3.0, 4.0};
    // The preset 7.0 shows that the output was left alone.
    double d2[] = {7.0, 7.0};
    EXPECT_EQ(SplineSecondDerivatives(x, y, 2, d2), 0);
    EXPECT_EQ(d2[0], 7.0);
    EXPECT_EQ(d2[1], 7.0);
}

TEST(Spline, NaturalSplineSecondDerivatives)
{
    struct Case
    {
        std::vector<double> x, y, d2;
    };
    // For y = 0, 1, 0 at unit spacing, (1 + 1) / 3 * d1 = (0 - 1) - (1 - 0) = -2, so d1 = -3.
    const Case cases[] = {
        // Straight line: no curvature anywhere.
        {{0, 1, 3, 7}, {1, 3, 7, 15}, {0, 0, 0, 0}},
        // Worked by hand from the tridiagonal system with both ends 0.
        {{0, 1, 2}, {0, 1, 0}, {0, -3, 0}},
        {{0, 1, 2, 3}, {0, 1, 0, 1}, {0, -4, 4, 0}},
        // Unequal spacing: (h0 + h1) / 3 * d1 = (2 - 2) / 2 - (2 - 0) / 1.
        {{0, 1, 3}, {0, 2, 2}, {0, -2, 0}},
    };
    for (const Case& c : cases) {
        // Starting from 99 makes an entry that was not written fail, the zero ends included.
        std::vector<double> d2(c.x.size(), 99.0);
        ASSERT_EQ(SplineSecondDerivatives(c.x.data(), c.y.data(), static_cast<int>(c.x.size()), d2.data()),
                  1);
        for (std::size_t i = 0; i < d2.size(); ++i) {
            EXPECT_NEAR(d2[i], c.d2[i], 1e-12) << "point " << i << " of " << c.x.size();
        }
    }
}
