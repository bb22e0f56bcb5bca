#pragma once

#include <string>
#include <vector>

// The message after a run the engine ended with an error: each board's last error, then the
// engine's own text. A buffer overflow and the three-channel AutoDMA error have messages of
// their own.
struct BoardErrorReport
{
    enum class Kind
    {
        None,
        Overflow,
        ThreeChannel,
        Errors,
    };
    Kind kind = Kind::None;
    bool overflowSeen = false;
    std::string message; // empty for Kind::None
};

BoardErrorReport BuildBoardErrorReport(const std::vector<std::string>& boardErrors,
                                       const std::string& engineError);
