#pragma once

#include <functional>
#include <memory>
#include <string>

class CCalRunContext;

// The writer of a run's report: Write adds its own extension to the base path and stores the
// written report's path in the context. The engine asks the installed maker for one writer per
// run; without a maker nothing is written.
class ICalReportWriter
{
public:
    virtual ~ICalReportWriter() = default;
    virtual void Write(CCalRunContext& context, const std::string& basePath) = 0;
};

using CalReportWriterMaker = std::function<std::unique_ptr<ICalReportWriter>()>;
// Set on the UI thread while no run is active.
void SetCalReportWriterMaker(CalReportWriterMaker maker);
std::unique_ptr<ICalReportWriter> MakeCalReportWriter();
