#include "calibration/report/CalReportWriter.h"

// The environment table.

void CCalReportWriter::WriteEnvironmentTable(CStdioFileUTF8&) {}
