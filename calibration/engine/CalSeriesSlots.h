#pragma once

#include "calibration/engine/CalDataSeriesArray.h"

#include <array>
#include <cstdint>
#include <memory>

// The results of a run by task kind: slot k holds the series array of kind k (0-30), made
// when the kind's task first stores results and freed with the run.
class CCalSeriesSlots
{
public:
    static constexpr int kSlotCount = 31;

    // Makes the kind's array and returns it. Throws Tchar_exception "Unexpected mode" for a
    // value that is no kind, "Data series already in use." when the slot holds one already,
    // "Allocate data series failed." when memory runs out.
    CCalDataSeriesArray& AllocCalDataSeriesArray(std::int32_t kind);

    // The kind's array, or null when the kind stored nothing (or is no kind).
    CCalDataSeriesArray* Slot(std::int32_t kind) const;

    // Deletes every array with its series; each slot becomes empty.
    void FreeAll();

private:
    std::array<std::unique_ptr<CCalDataSeriesArray>, kSlotCount> m_slots;
};
