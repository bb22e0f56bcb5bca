#include "calibration/report/CalReportWriter.h"

// The frequency response, power sensor and dynamic response figures. Not built yet: the
// sections are empty.

void CCalReportWriter::WritePowerSensorFigures(CStdioFileUTF8&) {}

void CCalReportWriter::WriteFrequencyResponseFigures(CStdioFileUTF8&, std::int32_t) {}

void CCalReportWriter::WriteDynamicResponseFigures(CStdioFileUTF8&, std::int32_t) {}
