/*
 * Solves the tridiagonal equations of the natural spline with one forward elimination and one back
 * substitution, so the time grows linearly with n.
 */
#include "core/Spline.h"

#include <vector>

int SplineSecondDerivatives(const double* x, const double* y, int n, double* y2)
{
    if (n < 3) {
        return 0;
    }
    std::vector<double> u(static_cast<std::size_t>(n));
    y2[0] = u[0] = 0.0;
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        // Until the back substitution, y2[i] holds an elimination factor, not a derivative.
        y2[i] = (sig - 1.0) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0.0;
    for (int k = n - 2; k >= 0; --k) {
        y2[k] = y2[k] * y2[k + 1] + u[k];
    }
    return 1;
}
