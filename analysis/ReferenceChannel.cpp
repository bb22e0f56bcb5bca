#include "analysis/ReferenceChannel.h"

void CReferenceChannel::Draw(TraceTarget&, int, double) {}
