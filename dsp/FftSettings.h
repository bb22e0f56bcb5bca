#pragma once

// The spectrum fields of a channel's settings block (board, math and reference channels alike). A
// spectrum keeps a pointer to the block it is bound to and reads it at every calculation.
struct FftSettings
{
    // 0 none, 1 Hanning, 2 Hamming, 3 Blackman, 4 Blackman-Harris, 5 Bartlett.
    int FFTWindowId = 4;
    // 0 "Full scale (dBFS)", 1 "Maximum signal (dBc)".
    int FFTReferenceId = 0;
    // Requested transform length; CFFT::Init writes back what it can serve.
    int FFTMaxEntries = 8192;
    // Spectra per averaging block (math channels: their RecordsToAverage).
    int FFTRecordsToAverage = 1;
};
