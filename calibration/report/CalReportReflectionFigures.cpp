#include "calibration/report/CalReportWriter.h"

// The reflections, external trigger and cross-talk figures. Not built yet: the sections are
// empty.

void CCalReportWriter::WriteReflectionsFigures(CStdioFileUTF8&) {}

void CCalReportWriter::WriteExtTriggerFigures(CStdioFileUTF8&) {}

void CCalReportWriter::WriteCrossTalkFigures(CStdioFileUTF8&) {}
