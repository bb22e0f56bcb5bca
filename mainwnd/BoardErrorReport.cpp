/*
 * Boils a failed run down to one message. The board errors are scanned once while their text is
 * joined, and the outcome is chosen by rank: an overflow on one board beats a three-channel error,
 * which beats the plain listing. With nothing reported, the default Kind::None and an empty
 * message are returned.
 */
#include "mainwnd/BoardErrorReport.h"

#include "core/ResString.h"
#include "resources/StringIds.h"

BoardErrorReport BuildBoardErrorReport(const std::vector<std::string>& boardErrors,
                                       const std::string& engineError)
{
    BoardErrorReport report;
    bool threeChannel = false;
    std::string text;
    for (const std::string& error : boardErrors) {
        if (error.empty())
            continue;
        // The code is matched anywhere in the text; an error holding both codes counts as the
        // overflow.
        if (error.find("[513]") != std::string::npos)
            report.overflowSeen = true;
        else if (error.find("[1238]") != std::string::npos)
            threeChannel = true;
        if (!text.empty())
            text += "\n";
        text += error;
    }
    // The engine's text is not searched for codes, but on its own it is enough to give
    // Kind::Errors.
    text += engineError;
    if (report.overflowSeen) {
        report.kind = BoardErrorReport::Kind::Overflow;
        report.message = LoadResString(sid::BufferOverflow);
    } else if (threeChannel) {
        report.kind = BoardErrorReport::Kind::ThreeChannel;
        report.message = LoadResString(sid::ThreeChannelAutoDmaUnsupported);
    } else if (!text.empty()) {
        report.kind = BoardErrorReport::Kind::Errors;
        report.message = LoadResString(sid::AcquireStoppedErrors) + text;
    }
    return report;
}
