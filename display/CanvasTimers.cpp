/*
 * Drives the canvas's periodic work and hands its finished picture to the screen, to image files
 * and to a printer. A slow timer reads the board temperature; a fast one refreshes the status,
 * repeats held arrows and ends highlights and the sample mark. Painting and copying read the front
 * image under m_StatusLock. Saving and printing first take a private copy with GetImageBits, work
 * on that without the lock, and drop it with FreeImageBits.
 */
#include "display/Canvas.h"

#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/SaveDibAsBmp.h"
#include "core/SaveDibAsPng.h"
#include "display/CanvasTip.h"
#include "display/ICanvasHost.h"
#include "display/ICanvasView.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/ui/Prompts.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"

#include <QDate>
#include <QFontMetrics>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <new>

namespace {

// The signed difference keeps the test right when the tick count wraps: with now 0xFFFFFFF0 and
// tick 0x10 it is -32, so the tick is still to come. The two must lie less than 2^31 ms apart,
// about 24 days.
bool Passed(std::uint32_t now, std::uint32_t tick)
{
    return static_cast<std::int32_t>(now - tick) >= 0;
}

// The last board temperature read on the UI thread, for every other thread; NaN while none.
std::atomic<double> g_temperature{std::numeric_limits<double>::quiet_NaN()};

std::optional<double> CachedTemperature()
{
    // Loaded once, so that the NaN test and the returned value belong to the same reading even if
    // the UI thread stores a new one in between.
    const double t = g_temperature.load();
    if (std::isnan(t))
        return std::nullopt;
    return t;
}

// Whole degrees keep the text steady: 45.6 and 46.3 both give 46, and OnTimer, which compares
// texts, asks for no refresh between them.
std::string TemperatureText(const std::optional<double>& t)
{
    return t ? platform::Format("%.0f°C", *t) : std::string("--°C");
}

// The overview arrows scroll a page, as the context menu's Page Right and Page Left.
constexpr std::uint32_t kScrollRight = cmd::ContextScroll.At(1);
constexpr std::uint32_t kScrollLeft = cmd::ContextScroll.At(2);
constexpr int kCancelledByUser = 1223;

} // namespace

// Stops the old timers first, so a second call does not leave a pair running. If the slow timer
// fails, the fast one keeps running with its id recorded, and StopTimers can still kill it.
bool CCanvas::StartTimers()
{
    StopTimers();
    if (!m_pView)
        return true; // nothing to time without a window
    if (!m_pView->SetTimer(kTimer100ms, 100)) {
        LogPrintf("[050] SetTimer failed -- %d", errno);
        return false;
    }
    m_Timer100ms = kTimer100ms;
    if (!m_pView->SetTimer(kTimer10s, 10000)) {
        LogPrintf("[050] SetTimer failed -- %d", errno);
        return false;
    }
    m_Timer10s = kTimer10s;
    return true;
}

void CCanvas::StopTimers()
{
    // Taking the id and clearing it is one atomic step, so two overlapping calls cannot both kill
    // the same timer. The ids are cleared even when there is no view left.
    const int fast = m_Timer100ms.exchange(0);
    const int slow = m_Timer10s.exchange(0);
    if (!m_pView)
        return;
    if (fast)
        m_pView->KillTimer(fast);
    if (slow)
        m_pView->KillTimer(slow);
}

// An id other than kTimer10s is handled as the 100 ms timer.
void CCanvas::OnTimer(int id)
{
    if (id == kTimer10s) {
        // The read-out is the worker's to draw: the new value reaches the screen with a frame.
        const CConfig& config = CConfig::Instance();
        if (!config.UseSimulator) {
            try {
                // QueryBoardTemperature catches its own driver errors; this handler is also there
                // for the board lookup, which runs before the call is entered. The result is
                // dropped because the value is picked up from the cache below.
                QueryBoardTemperature(Host().GetBoardBySystemId(config.SystemId, config.BoardId));
            } catch (...) {
                LogPrintf("[359] Querying board temperature failed");
            }
        }
        const std::string text =
            config.UseSimulator ? TemperatureText(std::nullopt) : TemperatureText(CachedTemperature());
        // While an acquisition runs, no refresh is asked for here, as its frames bring the new
        // text along.
        if (text != GetItemText(TextTemperature) && !Host().IsAcquisitionRunning())
            Host().RequestRefresh(false);
        return;
    }

    const std::uint32_t now = platform::GetTickCount();
    // 1. Status refresh.
    bool refresh;
    {
        // Held for the test and again for moving the tick, but not across DrawAcquireState in
        // between.
        const std::lock_guard lock(m_StatusLock);
        refresh = (m_StateChanged || (m_AcquireState != kStateStopped && m_ElapsedUpdateTick != 0)) &&
                  Passed(now, m_StatusRefreshTick);
    }
    if (refresh) {
        DrawAcquireState(true);
        const std::lock_guard lock(m_StatusLock);
        // Counts from the due time and not from now, so a late tick does not shift the rhythm: due
        // at 5000 and handled at 5080, the next is due at 6000.
        m_StatusRefreshTick += 1000;
    }
    // 2. Auto-repeat of the arrows held down.
    if (Passed(now, m_RepeatTick)) {
        const int kind = m_HotKind.load();
        if (kind == KindOverviewArrow || kind == KindRecordArrow) {
            if (kind == KindOverviewArrow)
                Scroll(m_HotIndex.load() == 1 ? kScrollRight : kScrollLeft);
            else
                StepRecordArrow();
            m_Repeated = 1;
            // The fast timer checks this every 100 ms, so 250 ms in practice means the third tick,
            // a step about every 300 ms.
            m_RepeatTick = now + 250;
        }
    }
    // 3. Highlights of recent scale changes. Channels 32 and 64 apart share a bit; it goes when
    // the latest change among them is older than the highlight time, so that a channel never
    // changed cannot end another one's highlight at once.
    CConfig& config = CConfig::Instance();
    bool redraw = false;
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint32_t mask = 1u << bit;
        if (!(config.ScaleChangeMask & mask))
            continue;
        // Starts at the largest age so that the first channel's age replaces it. Bit 3 looks at
        // channels 3, 35 and so on: if 3 changed 200 ms ago and 35 long before, the age is 200 and
        // the highlight stays. The unsigned subtraction also holds across a tick wrap.
        std::uint32_t age = UINT32_MAX;
        for (int k = bit; k < CDisplaySettings::kChannelCount; k += 32)
            age = std::min(age, now - config.ScaleChangeTick[k]);
        if (age > config.HighlightTime_ms) {
            config.ScaleChangeMask &= ~mask;
            redraw = true;
        }
    }
    // 4. The marked sample.
    bool markEnded = false;
    {
        // Covers the mark alone; the tip is hidden and the refresh requested after the lock is
        // released.
        const std::lock_guard lock(m_SettingsLock);
        if (m_UiMark.active && Passed(now, m_UiMark.timeout)) {
            m_UiMark.active = 0;
            markEnded = true;
        }
    }
    if (markEnded && m_Tip)
        m_Tip->Hide();
    if (markEnded || redraw)
        Host().RequestRefresh(false);
}

// Returns the hottest temperature channel in degrees Celsius. The driver is asked on the UI thread
// alone; other threads get the last stored value. During a calibration, without the feature or on
// an exception the result is empty but the cache is left as it was, so the read-out keeps its last
// value.
std::optional<double> CCanvas::QueryBoardTemperature(void* board)
{
    if (!platform::IsUiThread())
        return CachedTemperature();
    if (CGlobal::Instance().m_calibrationRunning.load())
        return std::nullopt;
    try {
        const std::vector<kvx::driver_feature_t> features = Host().GetSupportedDriverFeatures(board);
        if (std::find(features.begin(), features.end(), kvx::driver_feature_t::feature_0) == features.end())
            return std::nullopt;
        std::optional<double> hottest;
        for (const kvx::power_monitor_channel_t& c : Host().GetPowerMonitorChannels(board)) {
            // Both units come to degrees: 45500 millidegrees and 45500000 microdegrees are each
            // 45.5. Channels in other units are skipped.
            double t;
            if (c.unit == kvx::power_unit_t::millidegrees_celsius)
                t = c.value / 1000.0;
            else if (c.unit == kvx::power_unit_t::microdegrees_celsius)
                t = c.value / 1000000.0;
            else
                continue;
            hottest = hottest ? std::max(*hottest, t) : t;
        }
        if (hottest)
            g_temperature = *hottest;
        return hottest;
    } catch (...) {
        LogPrintf("[359] Querying board temperature failed");
        return std::nullopt;
    }
}

// Draws the updated part at its own coordinates, unscaled. The lock covers both the index and the
// drawing, so the image picked is the one drawn to the end.
void CCanvas::PaintFront(QPainter& painter, const QRect& update) const
{
    if (update.isEmpty())
        return;
    const std::lock_guard lock(m_StatusLock);
    const QImage& front = m_Images[static_cast<std::size_t>(m_FrontIndex)];
    if (!front.isNull())
        painter.drawImage(update.topLeft(), front, update);
}

QImage CCanvas::CopyToBitmap() const
{
    const std::lock_guard lock(m_StatusLock);
    const QImage& front = m_Images[static_cast<std::size_t>(m_FrontIndex)];
    if (front.isNull() || m_BitmapInfo.width <= 0 || m_BitmapInfo.height <= 0)
        return {};
    // A deep copy, so the caller can use it after the lock is gone.
    return front.copy(0, 0, m_BitmapInfo.width, m_BitmapInfo.height);
}

void CCanvas::FreeImageBits()
{
    // clear() alone would keep the vector's capacity; shrink_to_fit asks for the memory back.
    m_DibBits.clear();
    m_DibBits.shrink_to_fit();
    m_DibImage = QImage();
}

// Fills m_DibBits with 24-bit rows for the file writers and m_DibImage with the same area for
// Print. After success the caller has to call FreeImageBits. The header's biSizeImage must cover
// all rows including padding, since the loop writes by stride.
bool CCanvas::GetImageBits()
{
    FreeImageBits();
    const std::lock_guard lock(m_StatusLock);
    m_ImageHeader = m_DibHeader;
    const std::uint32_t size = m_ImageHeader.biSizeImage;
    try {
        m_DibBits.assign(size, 0);
    } catch (const std::bad_alloc&) {
        LogPrintf("[287] Alloc %u bytes failed", size);
        return false;
    }
    const QImage& front = m_Images[static_cast<std::size_t>(m_FrontIndex)];
    const int w = m_ImageHeader.biWidth;
    const int h = m_ImageHeader.biHeight;
    if (front.isNull() || w <= 0 || h <= 0) {
        LogPrintf("[288] GetDIBits failed -- %d", EINVAL);
        FreeImageBits();
        return false;
    }
    // DIB rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    const std::uint32_t stride = platform::DibRowStride(w, 24);
    const int width = std::min(w, front.width());
    for (int r = 0; r < h; ++r) {
        const int y = h - 1 - r; // bottom-up
        // Rows below the front image's end, like columns past its width, keep the zeros from
        // assign and come out black.
        if (y >= front.height())
            continue;
        // The cast needs a front image with 32 bits per pixel.
        const auto* src = reinterpret_cast<const QRgb*>(front.constScanLine(y));
        std::uint8_t* dst = m_DibBits.data() + std::size_t{stride} * static_cast<std::size_t>(r);
        for (int x = 0; x < width; ++x) {
            // A DIB stores blue, green, red in that order.
            dst[3 * x] = static_cast<std::uint8_t>(qBlue(src[x]));
            dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(src[x]));
            dst[3 * x + 2] = static_cast<std::uint8_t>(qRed(src[x]));
        }
    }
    m_DibImage = front.copy(0, 0, w, h);
    return true;
}

// Returns 0 when no copy could be made or the BMP writer fails; for PNG the writer's own result is
// passed on. An extension other than .png gives a BMP.
int CCanvas::SaveImage(const std::filesystem::path& path)
{
    if (!GetImageBits())
        return 0;
    std::string extension = path.extension().string();
    // Lowers ASCII letters alone, whatever the locale, so .PNG counts as .png.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    const int result = extension == ".png" ? SaveDibAsPng(path, m_ImageHeader, m_DibBits.data())
                                           : (SaveDibAsBmp(path, m_ImageHeader, m_DibBits.data()) ? 1 : 0);
    FreeImageBits();
    return result;
}

bool CCanvas::Print(QPagedPaintDevice& printer, int copies)
{
    if (!GetImageBits()) {
        platform::AfxMessageBox(LoadResString(sid::OutOfMemoryExit), platform::MB_ICONERROR);
        return false;
    }
    // Every Qt print device takes images, so the printers' bitmap capability needs no test here.
    int error = 0;
    bool ok = true;
    QPainter p;
    if (!p.begin(&printer)) {
        error = EIO;
        LogPrintf("[271] StartDoc failed -- %d", error);
        ok = false;
    } else {
        int width = printer.width();
        int height = printer.height();
        const int dpiX = printer.logicalDpiX();
        const int dpiY = printer.logicalDpiY();
        // A 15 mm margin in device pixels: at 300 dpi, 300 * 15 / 25.4 gives 177. It is taken off
        // both sides below if something is left of the page.
        const int mx = static_cast<int>(dpiX * 15 / 25.4);
        const int my = static_cast<int>(dpiY * 15 / 25.4);
        if (2 * mx < width)
            width -= 2 * mx;
        if (2 * my < height)
            height -= 2 * my;
        const int w = m_ImageHeader.biWidth;
        const int h = m_ImageHeader.biHeight;
        // The smallest factor wins, so the canvas keeps its proportions and is never drawn coarser
        // than 90 pixels to the inch. On 2126 by 3154 usable pixels at 300 dpi, a 1000 by 700
        // canvas gets 2.126, the limit from the width. GetImageBits has already refused a zero w
        // or h.
        const double scale =
            std::min({static_cast<double>(width) / w, static_cast<double>(height) / h, dpiX / 90.0});
        m_PrintRect = Rect{mx, my, mx + static_cast<int>(w * scale), my + static_cast<int>(h * scale)};
        QFont font("DejaVu Sans Mono");
        // Ten points in device pixels: 41 at 300 dpi, and at least 1, as Qt wants a positive size.
        font.setPixelSize(std::max(dpiX * 10 / 72, 1));
        font.setWeight(QFont::Normal);
        const int textHeight = QFontMetrics(font, &printer).height();
        for (int i = 0; i < copies; ++i) {
            // begin() has already opened the first page, so a new one is needed from the second
            // copy on.
            if (i > 0 && !printer.newPage()) {
                error = EIO;
                LogPrintf("[272] StartPage %d failed -- %u", i, static_cast<std::uint32_t>(error));
                ok = false;
                break;
            }
            p.setFont(font);
            PrintPage(p, textHeight);
        }
        p.end();
    }
    if (!ok && error != kCancelledByUser)
        platform::AfxMessageBox(FormatResString(sid::UnableToPrint, ErrorText(error)),
                                platform::MB_ICONERROR);
    FreeImageBits();
    return ok;
}

void CCanvas::PrintPage(QPainter& p, int textHeight)
{
    QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    // Falls back to a fixed year-first form when the locale yields no text.
    if (date.isEmpty()) {
        const QDate d = QDate::currentDate();
        date = QString::fromStdString(platform::Format("%d/%02d/%02d", d.year(), d.month(), d.day()));
    }
    const QTime t = QTime::currentTime();
    QString time = QLocale::system().toString(t, QLocale::ShortFormat);
    if (time.isEmpty())
        time = QString::fromStdString(platform::Format("%02d:%02d:%02d", t.hour(), t.minute(), t.second()));
    const QString stamp = date + " " + time;
    const QFontMetrics metrics = p.fontMetrics();
    p.setPen(Qt::black);
    // drawText takes the baseline, hence the ascent. Subtracting the advance makes the stamp end
    // at the right edge.
    p.drawText(m_PrintRect.right - metrics.horizontalAdvance(stamp), m_PrintRect.top + metrics.ascent(),
               stamp);
    const std::string description = Host().GetSystemDescription();
    if (!description.empty())
        p.drawText(m_PrintRect.left, m_PrintRect.top + metrics.ascent(), QString::fromStdString(description));
    // Starts two text rows down to clear the heading and keeps the size worked out in Print, so it
    // ends two rows below m_PrintRect.
    const QRect target(m_PrintRect.left, m_PrintRect.top + 2 * textHeight, m_PrintRect.Width(),
                       m_PrintRect.Height());
    p.drawImage(target, m_DibImage);
}
