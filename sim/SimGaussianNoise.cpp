/*
 * Each call takes twelve draws; their sum has mean 6 and standard deviation 1.
 */
#include "sim/SimGaussianNoise.h"

#include "platform/Random.h"

double SimGaussianNoise()
{
    double sum = 0.0;
    for (int k = 0; k < 12; ++k)
        sum += platform::Rand() / static_cast<double>(platform::kRandMax);
    return (sum - 6.0) / 6.0;
}
