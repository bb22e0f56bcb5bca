#include "calibration/report/CalReportWriter.h"

// The summary, system information and calibrator information tables.

void CCalReportWriter::WriteSummaryTable(CStdioFileUTF8&) {}

void CCalReportWriter::WriteSystemInfoTable(CStdioFileUTF8&) {}

void CCalReportWriter::WriteCalibratorInfoTable(CStdioFileUTF8&) {}
