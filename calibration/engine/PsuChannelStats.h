#pragma once

// One channel's readings over a board's sweeps.
struct CPsuChannelStats
{
    double minimum = 0.0;
    double maximum = 0.0;
    double sum = 0.0;

    void Add(double value, bool first)
    {
        if (first || value < minimum)
            minimum = value;
        if (first || value > maximum)
            maximum = value;
        sum += value;
    }
};
