/*
 * Answers requests from the global state and the driver binding, with fallbacks for an unset
 * folder or screen. The only state kept here is the lent decimation callback. SetPixfoldSource
 * publishes it, and DisplayPixfoldParameters tries it before computing from the plot rectangle.
 */
#include "board/CaptureBufferEnvironment.h"

#include "board/DriverApi.h"
#include "core/Global.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>

namespace capture_buffer_env {

namespace {

// Before the screen has been measured any width serves.
constexpr int kDefaultScreenWidth = 2048;
std::atomic<PixfoldSource> g_pixfoldSource{nullptr};
// The boards never make more display points than this.
constexpr std::int64_t kMaxPixfoldColumns = 1024;

} // namespace

std::filesystem::path ProgramTempFolder()
{
    const std::filesystem::path& folder = CGlobal::Instance().m_tempFolder;
    return folder.empty() ? platform::TempFolder() : folder;
}

int InterpolationWidth()
{
    const CGlobal::Rect& screen = CGlobal::Instance().m_screenRect;
    const int width = screen.right - screen.left;
    return width > 0 ? width : kDefaultScreenWidth;
}

std::uint32_t ExtractFooter(const void* recordBytes, std::size_t bytes, std::uint64_t& footer)
{
    return theDriverApi.ExtractTimeDomainNPTFooters(recordBytes, bytes, &footer, 1);
}

void SetPixfoldSource(PixfoldSource source)
{
    // Release pairs with the acquire load below, so data written before this call is visible to
    // the thread that calls the source; null withdraws it.
    g_pixfoldSource.store(source, std::memory_order_release);
}

void DisplayPixfoldParameters(std::uint64_t windowSamples, std::uint32_t& samplesPerPoint,
                              std::uint32_t& points)
{
    // One load serves both test and call, so a concurrent withdrawal cannot leave a null call; a
    // false return falls through.
    if (const PixfoldSource source = g_pixfoldSource.load(std::memory_order_acquire))
        if (source(windowSamples, samplesPerPoint, points))
            return;
    const CGlobal& global = CGlobal::Instance();
    const std::int64_t width = std::max<std::int64_t>(
        std::int64_t(global.m_plotRect.right.load()) - global.m_plotRect.left.load(), 1);
    const auto visible = static_cast<std::int64_t>(std::min<std::uint64_t>(windowSamples, INT64_MAX));
    const std::int64_t columns = std::min(width, kMaxPixfoldColumns);
    std::int64_t factor = visible / columns;
    // Rounding up keeps points within columns, and at least 1 avoids dividing by zero below: 10000
    // samples over 800 columns give 13 and 769 points.
    if (visible % columns != 0 || factor == 0)
        ++factor;
    samplesPerPoint = static_cast<std::uint32_t>(std::min<std::int64_t>(factor, UINT32_MAX));
    points = static_cast<std::uint32_t>(std::max<std::int64_t>(std::min(width, visible / factor), 0));
}

} // namespace capture_buffer_env
