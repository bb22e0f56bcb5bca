#include "calibration/report/CalReportWriter.h"

// The auxiliary IO and external trigger tables. Not built yet: the sections are empty.

void CCalReportWriter::WriteAuxIoTable(CStdioFileUTF8&) {}

void CCalReportWriter::WriteExtTriggerTable(CStdioFileUTF8&) {}
