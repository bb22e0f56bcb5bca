#pragma once

#include "platform/Messages.h"

#include <atomic>
#include <cstdint>

class CCalRunContext;
class CStateMachine;

// How long Acquire waits between its looks at the engine, the abort flag and the time-out.
inline constexpr std::uint32_t kAcquireWaitSlice_ms = 100;

// Runs count acquisitions of records records per capture through the main window (as its Run
// command does, one transfer each) and waits until the engine is idle. Throws Tchar_exception:
// "Start acquisition failed." when the run did not start; on abort the run is stopped and
// "Calibration aborted" raised ("Stop acquisition failed." when it did not stop); after
// timeout_ms of ticks "Acquisition timeout." (the run stopped); "Not completed all
// acquisitions." when the engine ended with fewer.
void Acquire(CCalRunContext& context, int records, int count, std::uint32_t timeout_ms);
// The same on a given engine and main window.
void Acquire(CStateMachine& engine, platform::HWND mainWindow, const std::atomic<std::int32_t>* abortFlag,
             int records, int count, std::uint32_t timeout_ms);
