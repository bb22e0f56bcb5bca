#pragma once

// An approximately normal value with standard deviation 1/6 in -1 .. +1: the sum of twelve
// uniform values of the thread's Rand, centred and scaled.
double SimGaussianNoise();
