#include "calibration/engine/CalRunContext.h"

#include "calibration/wizard/CalSheetState.h"
#include "core/WindowMessages.h"

bool CCalRunContext::AbortRequested() const
{
    return abortFlag && abortFlag->load(std::memory_order_relaxed) != 0;
}

void CCalRunContext::SendProgress(std::uintptr_t code, std::intptr_t value) const
{
    if (sheet && sheet->sheetHandle)
        platform::SendMessage(sheet->sheetHandle, WM_WIZARD_PROGRESS, code, value);
}
