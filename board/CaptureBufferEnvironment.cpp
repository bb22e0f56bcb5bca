#include "board/CaptureBufferEnvironment.h"

#include "core/Global.h"
#include "platform/Paths.h"

#include <atomic>

namespace capture_buffer_env {

namespace {

// Before the screen has been measured any width serves.
constexpr int kDefaultScreenWidth = 2048;
constexpr std::uint32_t kEntryMissing = 533;

std::atomic<FooterExtractor> g_footerExtractor{nullptr};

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
    const FooterExtractor extractor = g_footerExtractor.load(std::memory_order_acquire);
    return extractor ? extractor(recordBytes, bytes, footer) : kEntryMissing;
}

void SetFooterExtractor(FooterExtractor extractor)
{
    g_footerExtractor.store(extractor, std::memory_order_release);
}

} // namespace capture_buffer_env
