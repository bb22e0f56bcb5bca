/*
 * Does the housekeeping of one calibration run: tallying skipped points, releasing results,
 * removing figure images and reporting progress. Out-of-bandwidth skips are kept in two places, a
 * running total for freed series and the marks on points still held. FreeSeries moves them from
 * the second to the first, so the sum that OutOfBandwidthSkips returns survives the freeing. The
 * destructor frees the series and then deletes the figure files.
 */
#include "calibration/engine/CalRunContext.h"

#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalSheetState.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/WindowMessages.h"
#include "resources/StringIds.h"

#include <filesystem>
#include <system_error>

CCalRunContext::CCalRunContext()
    : passText(LoadResString(sid::CalPass)), failText(LoadResString(sid::CalFail)),
      skipText(LoadResString(sid::CalSkip))
{
}

CCalRunContext::~CCalRunContext()
{
    FreeSeries();
    DeleteFigureFiles();
}

namespace {

// SKIP points of a signal outside the bandwidth (bit 18), which the report counts as skipped;
// those of an unsupported setting (bit 16) are in pointsSkipped already.
int HeldOutOfBandwidthSkips(const CCalSeriesSlots& results)
{
    int count = 0;
    for (std::int32_t kind = 0; kind < CCalSeriesSlots::kSlotCount; ++kind) {
        // A null slot adds nothing, because the loop condition tests it before calling size().
        const CCalDataSeriesArray* slot = results.Slot(kind);
        for (std::size_t i = 0; slot && i < slot->size(); ++i)
            for (const CCalDataPoint& point : (*slot)[i].m_points)
                if (point.Result() == CCalDataPoint::kSkip &&
                    (point.status & CCalDataPoint::kMarkOutOfBandwidth) &&
                    !(point.status & CCalDataPoint::kMarkSkipped))
                    ++count;
    }
    return count;
}

} // namespace

int CCalRunContext::OutOfBandwidthSkips() const
{
    return pointsOutOfBandwidth + HeldOutOfBandwidthSkips(results);
}

void CCalRunContext::FreeSeries()
{
    // Must come before FreeAll, which destroys the points being counted. With 3 skips freed
    // earlier and 2 still held, the total becomes 5.
    pointsOutOfBandwidth += HeldOutOfBandwidthSkips(results);
    results.FreeAll();
    psuSeries.clear();
    extraSeries.RemoveAll();
}

void CCalRunContext::DeleteFigureFiles()
{
    const std::filesystem::path folder = CGlobal::Instance().m_tempFolder;
    // The error_code overloads report filesystem errors without throwing, which matters because
    // the destructor runs this.
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("figure") || !name.ends_with(".png") || !it->is_regular_file(ec))
            continue;
        std::error_code removeError;
        // remove also returns false, with error 0, when the file has already gone.
        if (!std::filesystem::remove(it->path(), removeError))
            LogPrintf("[1269] Unable to delete file '%s' -- %d", it->path().string(), removeError.value());
    }
}

bool CCalRunContext::UsesImpedanceCorrection()
{
    const double ohms = CCalConfig::Instance().ImpedanceCorrection_ohms;
    return ohms < -0.01 || ohms > 0.01;
}

bool CCalRunContext::AbortRequested() const
{
    // Relaxed order suffices to see the stop request, but it orders no other data shared with the
    // thread that sets it.
    return abortFlag && abortFlag->load(std::memory_order_relaxed) != 0;
}

void CCalRunContext::SendProgress(std::uintptr_t code, std::intptr_t value) const
{
    if (sheet && sheet->sheetHandle)
        platform::SendMessage(sheet->sheetHandle, WM_WIZARD_PROGRESS, code, value);
}
