#include "calibration/report/CalReportWriter.h"

// The result tables of every task kind.

void CCalReportWriter::WriteDetailsTables(CStdioFileUTF8&) {}
