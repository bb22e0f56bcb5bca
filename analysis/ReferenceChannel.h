#pragma once

struct TraceTarget;

// A stored waveform shown beside the live traces. Only what the canvas calls is here so far; the
// loading and the trace itself come with the signal analysis.
class CReferenceChannel
{
public:
    // The scope trace; timeOffset = the trigger time minus the horizontal position (seconds).
    void Draw(TraceTarget& target, int index, double timeOffset);
};
