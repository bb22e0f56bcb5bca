#pragma once

#include <cstdint>

// The states of an acquisition run, as the status line and the log show them. The values are
// fixed: the canvas and the log report them by number.
enum AcquireState : std::int32_t
{
    AcquireStart = 0,    // set by Start; the worker replaces it with config
    AcquireConfig = 1,   // plugins see the settings; boards configured and prepared
    AcquireReady = 2,    // plugins see the buffers; capture started
    AcquireTrigger = 3,  // waiting for the master board's trigger
    AcquireBusy = 4,     // waiting for the capture to finish
    AcquireRead = 5,     // transfers posted; waiting for them
    AcquireReadDone = 6, // buffer counted, plugins see the capture
    AcquireDisplay = 7,  // one record drawn per step, the next set-up advanced per step
    AcquireError = 8,
    AcquireStopped = 9,
    AcquireWrite = 10,     // buffers swapped, filters, averaging, capture file
    AcquireWriteDone = 11, // never entered
    AcquirePause = 12,     // between acquisitions of a file run; also shown while a plugin waits
};

// "start" ... "pause" for 0..12; any other value gives "Unexpected state = %d" in a static
// text of the calling thread, valid until its next call.
const char* GetStateName(std::int32_t state);
