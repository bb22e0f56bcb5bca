#include "board/CaptureBufferEnvironment.h"

#include "analysis/IAnalysisHost.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/File.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace capture_buffer_env {

namespace {

constexpr int kDefaultScreenWidth = 2048;
constexpr std::uint32_t kEntryMissing = 533;

std::atomic<FooterExtractor> g_footerExtractor{nullptr};
std::atomic<PixfoldSource> g_pixfoldSource{nullptr};
// The boards never make more display points than this.
constexpr std::int64_t kMaxPixfoldColumns = 1024;

std::int64_t CreateIn(const std::filesystem::path& folder, std::uint64_t size, int& error)
{
    platform::File file;
    if (!file.CreateUnique(folder, "KVX", ".tmp")) {
        error = file.LastError();
        return -1;
    }
    // The name goes at once: the file lives exactly as long as its descriptor, and a crashed run
    // leaves nothing behind for the start-up clean-up.
    ::unlink(file.Path().c_str());
    if (size != 0 && !file.SetSize(size)) {
        error = file.LastError();
        return -1;
    }
    const int fd = ::dup(file.Handle());
    if (fd < 0)
        error = errno;
    return fd;
}

} // namespace

std::filesystem::path ProgramTempFolder()
{
    return platform::TempFolder();
}

std::int64_t CreateTempFile(std::uint64_t size, int& error)
{
    const std::string& folder = CConfig::Instance().TempFolder;
    if (!folder.empty()) {
        const std::int64_t fd = CreateIn(folder, size, error);
        if (fd >= 0)
            return fd;
    }
    return CreateIn(ProgramTempFolder(), size, error);
}

int InterpolationWidth()
{
    if (const IAnalysisHost* host = GetAnalysisHost()) {
        const int width = host->GetScreenWidth();
        if (width > 0)
            return width;
    }
    return kDefaultScreenWidth;
}

std::uint32_t ExtractFooter(const void* recordBytes, std::size_t bytes, std::uint64_t& footer)
{
    const FooterExtractor extractor = g_footerExtractor.load(std::memory_order_acquire);
    return extractor ? extractor(recordBytes, bytes, footer) : kEntryMissing;
}

void SetFooterExtractor(FooterExtractor extractor)
{
    g_footerExtractor.store(extractor, std::memory_order_release);
}

void SetPixfoldSource(PixfoldSource source)
{
    g_pixfoldSource.store(source, std::memory_order_release);
}

void DisplayPixfoldParameters(std::uint64_t windowSamples, std::uint32_t& samplesPerPoint,
                              std::uint32_t& points)
{
    if (const PixfoldSource source = g_pixfoldSource.load(std::memory_order_acquire))
        if (source(windowSamples, samplesPerPoint, points))
            return;
    const CGlobal& global = CGlobal::Instance();
    const std::int64_t width = std::max<std::int64_t>(
        std::int64_t(global.m_plotRect.right.load()) - global.m_plotRect.left.load(), 1);
    const auto visible = static_cast<std::int64_t>(std::min<std::uint64_t>(windowSamples, INT64_MAX));
    const std::int64_t columns = std::min(width, kMaxPixfoldColumns);
    std::int64_t factor = visible / columns;
    if (visible % columns != 0 || factor == 0)
        ++factor;
    samplesPerPoint = static_cast<std::uint32_t>(std::min<std::int64_t>(factor, UINT32_MAX));
    points = static_cast<std::uint32_t>(std::max<std::int64_t>(std::min(width, visible / factor), 0));
}

} // namespace capture_buffer_env
