/*
 * Keeps at most one result array for each task kind. AllocCalDataSeriesArray fills an empty slot,
 * Slot looks it up without creating anything, and a kind can allocate again only after FreeAll has
 * emptied the slots.
 */
#include "calibration/engine/CalSeriesSlots.h"

#include "core/Tchar_exception.h"

#include <new>

CCalDataSeriesArray& CCalSeriesSlots::AllocCalDataSeriesArray(std::int32_t kind)
{
    if (kind < 0 || kind >= kSlotCount) {
        throw Tchar_exception("Unexpected mode");
    }
    auto& slot = m_slots[static_cast<std::size_t>(kind)];
    if (slot) {
        throw Tchar_exception("Data series already in use.");
    }
    try {
        // The assignment happens only after construction succeeds, so a failed allocation leaves
        // the slot empty.
        slot = std::make_unique<CCalDataSeriesArray>();
    } catch (const std::bad_alloc&) {
        throw Tchar_exception("Allocate data series failed.");
    }
    return *slot;
}

CCalDataSeriesArray* CCalSeriesSlots::Slot(std::int32_t kind) const
{
    return kind >= 0 && kind < kSlotCount ? m_slots[static_cast<std::size_t>(kind)].get() : nullptr;
}

void CCalSeriesSlots::FreeAll()
{
    for (auto& slot : m_slots) {
        slot.reset();
    }
}
