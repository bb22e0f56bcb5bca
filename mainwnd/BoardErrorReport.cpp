#include "mainwnd/BoardErrorReport.h"

#include "core/ResString.h"

BoardErrorReport BuildBoardErrorReport(const std::vector<std::string>& boardErrors,
                                       const std::string& engineError)
{
    BoardErrorReport report;
    bool threeChannel = false;
    std::string text;
    for (const std::string& error : boardErrors) {
        if (error.empty())
            continue;
        if (error.find("[513]") != std::string::npos)
            report.overflowSeen = true;
        else if (error.find("[1238]") != std::string::npos)
            threeChannel = true;
        if (!text.empty())
            text += "\n";
        text += error;
    }
    text += engineError;
    if (report.overflowSeen) {
        report.kind = BoardErrorReport::Kind::Overflow;
        report.message = LoadResString(2410);
    } else if (threeChannel) {
        report.kind = BoardErrorReport::Kind::ThreeChannel;
        report.message = LoadResString(2677);
    } else if (!text.empty()) {
        report.kind = BoardErrorReport::Kind::Errors;
        report.message = LoadResString(2032) + text;
    }
    return report;
}
