#include "analysis/ReferenceChannel.h"

#include "board/TraceTarget.h"

// The trace comes with the reference readers: until a waveform can be loaded there is nothing
// to draw.
void CReferenceChannel::Draw(TraceTarget&, int, double) {}

void CReferenceChannel::DrawSpectrum(TraceTarget&, double, double, double, double) {}
