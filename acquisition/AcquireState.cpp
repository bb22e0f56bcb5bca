/*
 * Turns a state number into its text through a table indexed by the enum's values, so the table's
 * order must follow AcquireState.
 */
#include "acquisition/AcquireState.h"

#include "platform/Format.h"

#include <cstring>

const char* GetStateName(std::int32_t state)
{
    static const char* const names[] = {"start", "config",    "ready",   "trigger", "busy",
                                        "read",  "readDone",  "display", "error",   "stopped",
                                        "write", "writeDone", "pause"};
    if (state >= 0 && state < static_cast<std::int32_t>(sizeof(names) / sizeof(names[0])))
        return names[state];
    // One text per thread: the worker and the UI thread both log state names.
    static thread_local char unexpected[40];
    const std::string text = platform::Format("Unexpected state = %d", state);
    // At most 39 characters are copied, and strncpy adds no terminator when the text fills that
    // space, so the last byte is set by hand.
    std::strncpy(unexpected, text.c_str(), sizeof(unexpected) - 1);
    unexpected[sizeof(unexpected) - 1] = '\0';
    return unexpected;
}
