/*
 * Advances the search for the clipping level by one reading. It keeps no state of its own: the
 * caller passes each result back in with the next reading's flag.
 */
#include "calibration/engine/AmplitudeSearch.h"

AmplitudeSearch NextAmplitudeSearch(const AmplitudeSearch& search, bool overRange, double minPercent)
{
    AmplitudeSearch next = search;
    if (search.finished)
        return next;
    switch (search.phase) {
    case AmplitudeSearch::Phase::Rising:
        if (overRange) {
            next.percent -= 0.2;
            next.phase = AmplitudeSearch::Phase::Falling;
            next.cleanCount = 0;
        } else {
            next.percent += 1.0;
        }
        break;
    case AmplitudeSearch::Phase::Falling:
        if (overRange) {
            next.percent -= 0.2;
            next.cleanCount = 0;
        } else if (search.cleanCount >= 5) {
            // Five earlier readings plus this one make six in range. From 80 percent, a minPercent
            // of 90 gives 72.
            next.percent = search.percent * minPercent / 100.0;
            next.phase = AmplitudeSearch::Phase::Settling;
            next.cleanCount = 0;
        } else {
            ++next.cleanCount;
        }
        break;
    case AmplitudeSearch::Phase::Settling:
        // The over-range flag has no influence here; the sixth reading finds a count of 5 and
        // finishes.
        if (search.cleanCount > 4)
            next.finished = true;
        else
            ++next.cleanCount;
        break;
    }
    return next;
}
