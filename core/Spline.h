#pragma once

// Second derivatives of the natural cubic spline (second derivative 0 at both ends) through
// the n points (x[i], y[i]), whose x values strictly increase. Writes y2[0..n-1] and returns 1;
// for n < 3 returns 0 and writes nothing.
int SplineSecondDerivatives(const double* x, const double* y, int n, double* y2);
