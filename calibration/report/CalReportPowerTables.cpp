#include "calibration/report/CalReportWriter.h"

// The power supply and power sensor tables. Not built yet: the sections are empty.

void CCalReportWriter::WritePowerSupplyTable(CStdioFileUTF8&) {}

void CCalReportWriter::WritePowerSensorTable(CStdioFileUTF8&) {}
