/*
 * Draws the frames of the scope, spectrum and meter views into one of two images and hands each
 * finished frame to the view. Callers change the configuration, trigger markers and sample mark;
 * the published copies are guarded by m_SettingsLock, and DrawFrame takes a snapshot of them
 * before it paints. While painting, layout, texts and hot regions gather in working members.
 * SwapBuffers then copies them to their front counterparts under m_StatusLock, and the getters for
 * hot regions, texts and layout answer from those. PreSubclassWindow has to create the graphics
 * before DrawFrame does anything, and Initialize starts the timers and math channels.
 */
#include "display/Canvas.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "display/CanvasTip.h"
#include "display/ColumnPool.h"
#include "display/ICanvasHost.h"
#include "display/ICanvasView.h"
#include "kvx/Electrical.h"
#include "platform/ColorRef.h"
#include "platform/Tick.h"
#include "resources/StringIds.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <charconv>

namespace {

// Answers for a canvas without an engine around it.
ICanvasHost& DefaultHost()
{
    // One instance is shared by all the canvases that have no host, so it must not hold anything
    // that belongs to a single canvas.
    static ICanvasHost host;
    return host;
}

constexpr const char* kFontFamily = "DejaVu Sans";

// Gives the text height in pixels. The table entry counts only if the whole text is a number from
// 1 to 23: "12" is used, while "12px", "24" and an empty entry fall through to the system font.
int FontHeightFromTable()
{
    const std::string text = LoadResString(sid::CanvasFontHeight);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 23)
        return value;
    // The system font's height less its internal leading.
    const QFontMetrics metrics{QFont()};
    const int height = metrics.height() - metrics.leading();
    return height > 0 ? height : 16 - 3;
}

QFont TextFont(int pixelHeight)
{
    QFont font(kFontFamily);
    // The size is set in pixels, not points, so the text height does not change with the screen's
    // resolution setting.
    font.setPixelSize(pixelHeight);
    // Normal weight with full hinting: without antialiasing a light face drops one-pixel glyphs
    // such as the decimal point.
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferFullHinting);
    // Without antialiasing the status texts keep their exact colours, with no blended edges.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

std::string Padded(const std::string& text)
{
    // The blanks leave a margin when the text is drawn over a filled background, and they count in
    // its measured width.
    return " " + text + " ";
}

} // namespace

// Turns an input range id into its peak-to-peak volts. An id the library rejects with an exception
// gives 0.0, so a caller must test for a positive range before dividing by it.
double CCanvas::RangeVolts(int rangeId)
{
    try {
        return kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(rangeId));
    } catch (...) {
        return 0.0;
    }
}

CCanvas::CCanvas(ICanvasHost* host)
    : m_pHost(host), m_Tip(std::make_unique<CCanvasTip>()), m_ColumnPool(std::make_unique<CColumnPool>())
{
    const std::uint32_t now = platform::GetTickCount();
    m_FpsWindowStart = now;
    m_FpsNextUpdate = now + 1000;
    // Markers come in pairs, one pair to a board: marker 5 belongs to board 2, engine 1. The board
    // number is set here and SetTriggerLevelMarker leaves it alone.
    for (int i = 0; i < kTriggerMarkerCount; ++i) {
        m_UiMarkers[static_cast<std::size_t>(i)].index = i;
        m_UiMarkers[static_cast<std::size_t>(i)].board = i / 2;
        m_UiMarkers[static_cast<std::size_t>(i)].engine = i & 1;
    }
    // The drawing copy starts equal to the published one, so the markers have valid indices even
    // before the first TakeSnapshot.
    m_TriggerMarkers = m_UiMarkers;
    m_ScaleTexts.fill({});
    PublishMeter(0);
}

CCanvas::~CCanvas()
{
    // The view may still hold queued calls; they reach a canvas that is gone only through the view.
    StopTimers();
    for (CMathChannel& math : m_MathChannels)
        math.Free();
}

void CCanvas::SetHost(ICanvasHost* host)
{
    // The pointer is kept but never deleted by the canvas, so the host must outlive its use here.
    // Null brings back the default host.
    m_pHost = host;
}

void CCanvas::SetView(ICanvasView* view)
{
    m_pView = view;
}

ICanvasHost& CCanvas::Host() const
{
    return m_pHost ? *m_pHost : DefaultHost();
}

QColor CCanvas::Colour(platform::COLORREF c) const
{
    return platform::ColorRefToQColor(c);
}

// The order matters: the graphics supply the fonts and client size, and PublishSettings must fill
// m_Published before TakeSnapshot copies it. If CreateGraphics fails, m_GraphicsReady stays false
// and DrawFrame returns at once.
void CCanvas::PreSubclassWindow(int clientWidth, int clientHeight)
{
    CreateGraphics(clientWidth, clientHeight);
    LoadTexts();
    PublishSettings();
    TakeSnapshot();
    Relayout();
}

bool CCanvas::CreateGraphics(int clientWidth, int clientHeight)
{
    // Cleared first and set again only at the end, so an early return leaves drawing switched off.
    m_GraphicsReady = false;
    m_FontHeight = FontHeightFromTable();

    const CGlobal& global = CGlobal::Instance();
    Rect screen{global.m_screenRect.left, global.m_screenRect.top, global.m_screenRect.right,
                global.m_screenRect.bottom};
    // Without a recorded screen rectangle the primary screen's size is used, placed at the origin;
    // without any screen the rectangle is empty and the client size alone decides.
    if (screen.Width() <= 0 || screen.Height() <= 0) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        screen = primary ? Rect{0, 0, primary->size().width(), primary->size().height()} : Rect{};
    }
    // The images are made once at screen size; a client larger than the screen still fits.
    screen.right = std::max(screen.right, screen.left + clientWidth);
    // Each dimension grows on its own: a 1920 x 1080 screen with a 2000 x 900 client gives images
    // of 2000 x 1080.
    screen.bottom = std::max(screen.bottom, screen.top + clientHeight);
    m_ScreenRect = screen;

    for (int i = 0; i < 2; ++i) {
        // A QImage with a zero dimension is null and would count as a failure below, so each side
        // is at least one pixel.
        QImage image(std::max(screen.Width(), 1), std::max(screen.Height(), 1), QImage::Format_RGB32);
        if (image.isNull()) {
            LogPrintf("[045] CreateCompatibleBitmap failed -- %d", 12);
            return false;
        }
        image.fill(Qt::black);
        m_Images[static_cast<std::size_t>(i)] = std::move(image);
    }
    m_Font = TextFont(m_FontHeight);
    m_UiFont = TextFont(m_FontHeight);

    m_BitmapInfo.width = m_Images[0].width();
    m_BitmapInfo.height = m_Images[0].height();
    m_BitmapInfo.bitsPerPixel = m_Images[0].depth();
    m_BitmapInfo.rowBytes = static_cast<int>(m_Images[0].bytesPerLine());
    m_ClientRect = Rect{0, 0, clientWidth, clientHeight};
    m_PrevClientRect = m_ClientRect;
    m_ClientWidth = clientWidth;
    m_ClientHeight = clientHeight;
    // This header describes 24-bit rows although the canvas images have 32 bits per pixel, so its
    // sizes differ from those in m_BitmapInfo and the two cannot be exchanged.
    m_DibHeader = platform::BitmapInfoHeader{};
    m_DibHeader.biWidth = m_BitmapInfo.width;
    m_DibHeader.biHeight = m_BitmapInfo.height;
    m_DibHeader.biBitCount = 24;
    m_DibHeader.biSizeImage = platform::DibRowStride(m_DibHeader.biWidth, 24) * m_BitmapInfo.height;

    // The two indices must always differ, since one image is painted while the other is the
    // finished frame; SwapBuffers keeps them apart.
    m_BackIndex = 0;
    m_FrontIndex = 1;
    UpdateBackground();

    m_PersistImage = QImage(screen.Width(), screen.Height(), QImage::Format_RGB32);
    if (m_PersistImage.isNull()) {
        LogPrintf("[049] CreateCompatibleBitmap failed -- %d", 12);
        // Losing the persistence image is not fatal: the shared configuration is set to display
        // style 0 and the rest of the graphics is still set up.
        CConfig::Instance().DisplayStyle = 0;
    } else {
        m_PersistImage.fill(Qt::black);
    }

    {
        const std::lock_guard lock(m_StatusLock);
        m_AcquireState = kStateStopped;
    }
    m_BigFont = QFont(kFontFamily);
    m_BigFont.setPixelSize(kMeterFontPixels);
    m_BigFont.setBold(true);
    // The plot is ten divisions wide, so 0.001 seconds per division makes a span of 0.01 seconds.
    m_PrevSpan = 10.0 * CConfig::Instance().SecondsPerDivision;
    m_PrevPosition = 0.0;
    m_PrevSpectrumSpan = 0.0;
    // Room for the trace points is taken once, so that filling the list does not reallocate until
    // it passes 8192 entries.
    m_TracePoints.reserve(8192);
    m_GraphicsReady = true;
    return true;
}

// Fills the tooltips, indexed by hot region, and the fixed labels from the string table. The math
// and reference letters come from the configuration, so a change of either shows in the tooltips
// only after another call.
void CCanvas::LoadTexts()
{
    const CConfig& config = CConfig::Instance();
    const char math = config.FirstChannelLetter ? config.FirstChannelLetter : 'A';
    const char reference = config.FirstReferenceLetter ? config.FirstReferenceLetter : 'R';
    auto tip = [&](int index) -> std::string& { return m_HotTips[static_cast<std::size_t>(index)]; };
    for (int i = 0; i < 64; ++i) {
        tip(HotChannelMarker + i) = FormatResString(sid::TipChannelPosition, i + 1);
        // Each channel has two cursor regions side by side with the same tooltip: channel 3 (i =
        // 2) uses the offsets 4 and 5.
        tip(HotChannelCursor + 2 * i) = FormatResString(sid::TipChannelCursor, i + 1);
        tip(HotChannelCursor + 2 * i + 1) = tip(HotChannelCursor + 2 * i);
        tip(HotChannelCursorReadout + i) = FormatResString(sid::TipChannelCursorReadout, i + 1);
        tip(HotChannelScale + i) = FormatResString(sid::TipChannelScale, i + 1);
        tip(HotMeterReadout + i) = FormatResString(sid::TipMeterReadout, i + 1);
    }
    for (int i = 0; i < 8; ++i) {
        // Letters count up from the first one: with 'A' and 'R' the eight entries run from A to H
        // and from R to Y.
        const char m = static_cast<char>(math + i);
        const char r = static_cast<char>(reference + i);
        tip(HotMathMarker + i) = FormatResString(sid::TipMathPosition, m);
        tip(HotReferenceMarker + i) = FormatResString(sid::TipReferencePosition, r);
        tip(HotMathCursor + 2 * i) = FormatResString(sid::TipMathCursor, m);
        tip(HotMathCursor + 2 * i + 1) = tip(HotMathCursor + 2 * i);
        tip(HotReferenceCursor + 2 * i) = FormatResString(sid::TipReferenceCursor, r);
        tip(HotReferenceCursor + 2 * i + 1) = tip(HotReferenceCursor + 2 * i);
        tip(HotMathCursorReadouts + i) = FormatResString(sid::TipMathCursorReadouts, m);
        tip(HotReferenceCursorReadouts + i) = FormatResString(sid::TipReferenceCursorReadouts, r);
        tip(HotMathScale + i) = FormatResString(sid::TipMathScale, m);
        tip(HotReferenceScale + i) = FormatResString(sid::TipReferenceScale, r);
        tip(HotMathHorizontalScale + i) = FormatResString(sid::TipMathHorizontalScale, m);
    }
    tip(HotOverviewLeft) = LoadResString(sid::TipScrollLeft);
    tip(HotOverviewRight) = LoadResString(sid::TipScrollRight);
    tip(HotOverviewCursor) = tip(HotOverviewCursor + 1) = LoadResString(sid::TipHorizontalCursor);
    tip(HotPlotCursor) = tip(HotPlotCursor + 1) = tip(HotOverviewCursor);
    tip(HotTriggerPositionMark) = tip(HotTriggerPosition) = LoadResString(sid::TriggerPosition);
    tip(HotTriggerDelayMark) = tip(HotTriggerDelay) = LoadResString(sid::TriggerDelay);
    tip(HotOverviewExpansion) = tip(HotExpansionMark) = tip(HotExpansionReadout) =
        LoadResString(sid::TipExpansionPoint);
    tip(HotSampleRate) = LoadResString(sid::TipSampleRate);
    tip(HotTransfer) = LoadResString(sid::TipTransfer);
    tip(HotTimestamp) = LoadResString(sid::TipTimestamp);
    tip(HotRecordCounter) = LoadResString(sid::TipRecordCounter);
    tip(HotNextRecord) = LoadResString(sid::TipNextRecord);
    tip(HotPreviousRecord) = LoadResString(sid::TipPreviousRecord);
    tip(HotAcquireState) = LoadResString(sid::TipAcquireState);
    tip(HotElapsed) = LoadResString(sid::TipElapsed);
    tip(HotCursorReadout) = LoadResString(sid::TipCursorReadout);
    tip(HotMathCursorReadout) = LoadResString(sid::TipMathCursorReadout);
    tip(HotScalePrevious) = LoadResString(sid::TipScalePrevious);
    tip(HotScaleNext) = LoadResString(sid::TipScaleNext);
    tip(HotHorizontalScale) = LoadResString(sid::TipHorizontalScale);
    tip(HotPlugin) = LoadResString(sid::TipPlugin);
    tip(HotApiTrace) = LoadResString(sid::TipApiTrace);
    tip(HotSamples) = LoadResString(sid::TipSamples);
    tip(HotClockSource) = LoadResString(sid::TipClockSource);

    // The state names must stand in the string table with consecutive ids in the order of the
    // state numbers, because the id is computed from the index.
    for (int i = 0; i < kStateCount; ++i)
        m_StateNames[static_cast<std::size_t>(i)] =
            Padded(LoadResString(sid::StateStart + static_cast<std::uint32_t>(i)));
    // Clock source 0 has no label. The table therefore starts at source 1, which is why the id
    // offset is i - 1.
    m_ClockSourceNames[0].clear();
    for (int i = 1; i < kClockSourceCount; ++i)
        m_ClockSourceNames[static_cast<std::size_t>(i)] =
            LoadResString(sid::ClockLabelInt + static_cast<std::uint32_t>(i - 1));
    m_LabelPixfold = LoadResString(sid::PixfoldLabel);
    m_LabelAutoDma = LoadResString(sid::AutoDmaLabel);
    m_LabelPlugin = LoadResString(sid::PluginLabel);
    m_LabelApiLog = LoadResString(sid::ApiLogLabel);
    m_LabelBoard = LoadResString(sid::BoardLabel);
    m_LabelTrigJ = LoadResString(sid::TrigJLabel);
    m_LabelTrigK = LoadResString(sid::TrigKLabel);
    m_LabelTriggerPosition = LoadResString(sid::TriggerPosition);
    m_LabelTriggerDelay = LoadResString(sid::TriggerDelay);
    m_MeterLabels = {LoadResString(sid::MeterMinimum), LoadResString(sid::MeterMaximum),
                     LoadResString(sid::MeterAverage), LoadResString(sid::MeterRms)};
    m_OutOfRangeText = Padded(LoadResString(sid::SignalOutOfRange));
    m_UncalibratedText = Padded(LoadResString(sid::UncalibratedSignal));
    m_FilterActiveText = LoadResString(sid::FilterActive);

    // Only the marker labels need this lock, since TakeSnapshot copies m_UiMarkers under it. Even
    // markers get the J label and odd ones the K label, as in SetTriggerLevelMarker.
    const std::lock_guard lock(m_SettingsLock);
    for (TriggerMarker& marker : m_UiMarkers)
        marker.label = (marker.index & 1) ? m_LabelTrigK : m_LabelTrigJ;
}

// Returns 1 on success and 0 when the timers or a math channel cannot be started. Stopping the
// timers first lets it be called again on a running canvas.
int CCanvas::Initialize()
{
    StopTimers();
    if (!StartTimers())
        return 0;
    CConfig& config = CConfig::Instance();
    // Histogram bins are allocated one per screen pixel.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1920;
    // The configured count is capped at the size of the channel array, so a larger number in the
    // configuration cannot index past its end.
    for (int i = 0; i < std::min(config.MathChannelCount, kMathChannelCount); ++i) {
        if (!m_MathChannels[static_cast<std::size_t>(i)].Init(i, &config.MathChannels[i], screenWidth)) {
            LogPrintf("[051] Init math channel %d failed", i);
            return 0;
        }
    }
    PublishSettings();
    TakeSnapshot();
    UpdateRecordInfo({}, 0);
    const double span = 10.0 * config.SecondsPerDivision;
    m_VisibleSpan = span;
    CGlobal::Instance().m_plotSpan = span;
    m_SpectrumSpan = 10.0 * config.HertzPerDivision;
    // A negative frequency means that no expansion point has been chosen yet. It is then placed at
    // a fraction of the span: 1 MHz per division and a fraction of 0.5 give 5 MHz. A frequency
    // already chosen is kept.
    if (m_SpectrumExpansionFreq.load() < 0.0)
        m_SpectrumExpansionFreq = m_SpectrumSpan.load() * config.SpectrumExpansionPosFraction;
    UpdateHorizontalPosition();
    {
        // This hides the published markers after the snapshot above was taken, so the drawing copy
        // follows only at the next TakeSnapshot.
        const std::lock_guard lock(m_SettingsLock);
        for (TriggerMarker& marker : m_UiMarkers)
            marker.shown = 0;
    }
    return 1;
}

// Starts a new one-second measuring window. Without clear the last rate stays on display until the
// window ends; with clear it becomes 0, which DrawFrameRate does not draw.
void CCanvas::ResetFrameRate(bool clear)
{
    const std::uint32_t now = platform::GetTickCount();
    m_FrameCount = 0;
    const std::lock_guard lock(m_StatusLock);
    m_FpsWindowStart = now;
    m_FpsNextUpdate = now + 1000;
    if (clear)
        m_Fps = 0.0f;
}

void CCanvas::Shutdown()
{
    StopTimers();
    for (CMathChannel& math : m_MathChannels)
        math.Free();
}

// Makes the current configuration available to the next frame. The settings are built before the
// lock is taken, so it is held only for the copy. The background colours do not wait for a
// snapshot, because UpdateBackground reads the configuration directly.
void CCanvas::PublishSettings()
{
    CDisplaySettings settings = CDisplaySettings::FromConfig(CConfig::Instance());
    {
        const std::lock_guard lock(m_SettingsLock);
        m_Published = settings;
    }
    UpdateBackground();
}

// Copies settings, markers and sample mark under a single lock, so a frame never combines values
// from before and after a change. Painting then uses these copies without holding the lock.
void CCanvas::TakeSnapshot()
{
    const std::lock_guard lock(m_SettingsLock);
    m_Settings = m_Published;
    m_TriggerMarkers = m_UiMarkers;
    m_Mark = m_UiMark;
}

// Records a new state and restarts its clocks. A number outside the known states is stored as
// state 8.
void CCanvas::SetAcquireState(int state)
{
    if (state < 0 || state >= kStateCount)
        state = 8;
    const std::lock_guard lock(m_StatusLock);
    // Repeating the current state must not get past this point, or the elapsed time would start
    // again from zero with each call.
    if (state == m_AcquireState)
        return;
    const std::uint32_t now = platform::GetTickCount();
    m_AcquireState = state;
    m_StateChanged = 1;
    m_StateStartTick = now;
    m_ElapsedUpdateTick = now + 1000;
    m_StatusRefreshTick = now + 50;
}

int CCanvas::GetAcquireState() const
{
    const std::lock_guard lock(m_StatusLock);
    return m_AcquireState;
}

void CCanvas::SetHorizontalPosition(double seconds)
{
    m_HorzPosition = seconds;
    m_PositionSetExplicitly = 1;
}

// Recomputes both spans from the configuration. With reset the expansion frequency returns to its
// configured fraction of the new span; otherwise a frequency already chosen stays where it is,
// whatever the new span.
void CCanvas::UpdateHorizontalSpan(bool reset)
{
    const CConfig& config = CConfig::Instance();
    const double span = 10.0 * config.SecondsPerDivision;
    m_VisibleSpan = span;
    CGlobal::Instance().m_plotSpan = span;
    m_SpectrumSpan = 10.0 * config.HertzPerDivision;
    if (reset || m_SpectrumExpansionFreq.load() < 0.0)
        m_SpectrumExpansionFreq = m_SpectrumSpan.load() * config.SpectrumExpansionPosFraction;
}

platform::HWND CCanvas::GetParentWindow() const
{
    return m_pView ? m_pView->ParentWindow() : nullptr;
}

// Only notes the new size; DrawFrame does the layout, so it never changes in the middle of a
// frame. The flag is raised last, so a frame that sees it also finds both new dimensions.
void CCanvas::OnSize(int cx, int cy)
{
    if (cx != m_ClientWidth.load() || cy != m_ClientHeight.load()) {
        m_ClientWidth = cx;
        m_ClientHeight = cy;
        m_RelayoutPending = 1;
    }
}

// Picks the colour pair of the configured view; any mode other than 1 and 2 gets the scope
// colours.
void CCanvas::UpdateBackground()
{
    const CConfig& config = CConfig::Instance();
    switch (config.ViewMode) {
    case 1:
        m_GraticuleColor = config.SpectrumGraticuleColor;
        m_BackgroundColor = config.SpectrumBackgroundColor;
        break;
    case 2:
        m_GraticuleColor = config.MeterGraticuleColor;
        m_BackgroundColor = config.MeterBackgroundColor;
        break;
    default:
        m_GraticuleColor = config.ScopeGraticuleColor;
        m_BackgroundColor = config.ScopeBackgroundColor;
        break;
    }
}

// Answers from the published markers, which may be newer than those in the frame on screen. A
// number out of range gives a default marker.
CCanvas::TriggerMarker CCanvas::GetTriggerLevelMarker(int marker) const
{
    if (marker < 0 || marker >= kTriggerMarkerCount)
        return {};
    const std::lock_guard lock(m_SettingsLock);
    return m_UiMarkers[static_cast<std::size_t>(marker)];
}

void CCanvas::SetTriggerLevelMarker(int marker, int sourceChannel, int levelCode, int levelPercent,
                                    double levelVolts, int slope)
{
    if (marker < 0 || marker >= kTriggerMarkerCount)
        return;
    const CConfig& config = CConfig::Instance();
    // Stays 0 when the source is not a known trace, its range is unknown, the plot has no scale
    // yet or the attenuation is 0; these tests also keep the divisions below from dividing by
    // zero.
    double codesPerPixel = 0.0;
    if (const CChannelConfig* source = config.GetTrace(sourceChannel)) {
        const double range = RangeVolts(source->InputRangeId);
        const int division = CGlobal::Instance().m_plotScale.load();
        // Volts per pixel times codes per volt, with 255 codes across the input range. At 1 V per
        // division, 50 pixels per division, a 10 V range and attenuation 1 this is 0.02 x 25.5 =
        // 0.51 codes per pixel; attenuation 10 makes it 0.051.
        if (division > 0 && range > 0.0 && source->ProbeAttenuation != 0.0)
            codesPerPixel =
                (source->VoltsPerDivision / division) * (255.0 / range) / source->ProbeAttenuation;
    }
    // The configuration lookup is finished by now, so the lock covers just the update, and a
    // snapshot sees the marker either wholly old or wholly new.
    const std::lock_guard lock(m_SettingsLock);
    TriggerMarker& m = m_UiMarkers[static_cast<std::size_t>(marker)];
    m.index = marker;
    m.shown = 1;
    m.sourceChannel = sourceChannel;
    m.engine = marker % 2;
    m.label = (marker % 2) ? m_LabelTrigK : m_LabelTrigJ;
    m.levelVolts = levelVolts;
    m.levelCode = levelCode;
    m.levelPercent = levelPercent;
    m.slope = slope;
    m.codesPerPixel = codesPerPixel;
}

void CCanvas::ClearTriggerLevelMarker(int marker)
{
    if (marker < 0 || marker >= kTriggerMarkerCount)
        return;
    const std::lock_guard lock(m_SettingsLock);
    // The marker is only hidden; its source, level and slope stay stored and are still returned by
    // GetTriggerLevelMarker.
    m_UiMarkers[static_cast<std::size_t>(marker)].shown = 0;
}

void CCanvas::HighlightTriggerLevel(int marker, bool on)
{
    if (on) {
        m_HotKind = KindTriggerLevel;
        m_HotIndex = marker;
    } else {
        // The index keeps its old value, so m_HotIndex means something only while m_HotKind is not
        // KindNone.
        m_HotKind = KindNone;
    }
    Host().RequestRefresh(false);
}

// Marks one sample until the configured time has passed. It switches to view 0 because DrawFrame
// calls DrawSampleReadout only in the default view, and it publishes the settings last so that the
// next snapshot carries both the mark and the view.
void CCanvas::MarkSample(int displayChannel, int record, int sample)
{
    if (m_Tip)
        m_Tip->Hide();
    CConfig& config = CConfig::Instance();
    config.ViewMode = 0;
    {
        const std::lock_guard lock(m_SettingsLock);
        m_UiMark.active = 1;
        m_UiMark.channel = displayChannel;
        m_UiMark.record = record;
        m_UiMark.sample = sample;
        m_UiMark.timeout = platform::GetTickCount() + config.MarkTime_ms;
    }
    PublishSettings();
}

bool CCanvas::ExportMathChannel(int n, int record, std::uint32_t first, std::uint32_t last,
                                const std::filesystem::path& path, int format, const std::int32_t* cancel,
                                bool continuous, int transfer, int transfers, bool merge, int firstRecord,
                                int records)
{
    if (n < 0 || n >= kMathChannelCount)
        return false;
    return m_MathChannels[static_cast<std::size_t>(n)].Export(m_pCaptureBuffers, record, first, last, path,
                                                              format, cancel, continuous, transfer, transfers,
                                                              merge, firstRecord, records);
}

// Measures with m_Font, the font DrawFrame sets on its painter, so the result matches what
// DrawText advances as long as the painter's font is not changed.
int CCanvas::TextWidth(const std::string& text) const
{
    return QFontMetrics(m_Font).horizontalAdvance(QString::fromStdString(text));
}

// Here y is the top of the text, while QPainter expects the baseline, hence the added ascent. The
// returned advance lets a caller place the next text directly behind this one.
int CCanvas::DrawText(QPainter& p, int x, int y, const std::string& text, platform::COLORREF colour)
{
    const QString s = QString::fromStdString(text);
    const QFontMetrics metrics = p.fontMetrics();
    p.setPen(Colour(colour));
    p.drawText(x, y + metrics.ascent(), s);
    return metrics.horizontalAdvance(s);
}

// Writes the working copy of the region, which GetHotRegion does not see until SwapBuffers. The
// index must be a valid region number, as it is used without a check.
void CCanvas::SetItem(int index, int left, int top, int width, int height, bool visible)
{
    HotRegion& h = m_HotRegions[static_cast<std::size_t>(index)];
    h.rect = Rect{left, top, left + width, top + height};
    h.visible = visible ? 1 : 0;
}

void CCanvas::DrawFrame(std::span<CCaptureBuffer* const> buffers, int record)
{
    if (!m_GraphicsReady)
        return;
    // Must come before any drawing, since S() and the marker painting rely on the copies made
    // here.
    TakeSnapshot();
    QPainter painter(&BackImage());
    painter.setFont(m_Font);
    // Points to a local painter, so it is valid only during this call and is set back to null
    // before the function ends.
    m_pFramePainter = &painter;

    // 1. Layout after a size change.
    if (m_RelayoutPending.exchange(0)) {
        // The flag was cleared before this call, so a size change arriving during the layout
        // raises it again and is handled by the next frame.
        Relayout();
        if (!buffers.empty())
            Host().ComputePixfoldParameters(false);
    }
    // 2. Record information.
    UpdateRecordInfo(buffers, record);
    // 3. The view.
    switch (S().View()) {
    case 1:
        UpdateHorizontalPosition();
        DrawWaveformArea(painter);
        DrawChannelMarkers(painter);
        DrawSpectrumOverviewBar(painter);
        DrawScaleRow(painter);
        DrawCursors(painter);
        DrawExpansionMarker(painter);
        break;
    case 2:
        // The meter view has no time axis, so the horizontal position, overview bar, cursors and
        // expansion marker are left out.
        DrawMeter(painter);
        DrawChannelMarkers(painter);
        DrawScaleRow(painter);
        break;
    default:
        UpdateHorizontalPosition();
        DrawWaveformArea(painter);
        DrawChannelMarkers(painter);
        DrawOverviewBar(painter);
        DrawScaleRow(painter);
        DrawCursors(painter);
        DrawExpansionMarker(painter);
        DrawTriggerPositionMarks(painter);
        DrawTriggerLevelMarkers(painter);
        DrawSampleReadout(painter);
        break;
    }
    // 4. Status texts.
    DrawStatusTexts(painter);
    // 5. Frame rate.
    DrawFrameRate(painter);
    // 6. Warnings and board temperature.
    DrawWarnings(painter);
    DrawTemperature(painter);

    // Painting has to end before the swap, so that the image is complete when it becomes the
    // front.
    painter.end();
    m_pFramePainter = nullptr;
    // 7. The finished frame becomes the front.
    SwapBuffers();
    // 8.
    if (m_pView)
        m_pView->Invalidate(m_ClientRect.ToQRect());
}

void CCanvas::DrawFrameRate(QPainter& p)
{
    // Frames are counted even while the rate is hidden. Count and window start then run on
    // together, so the first rate shown after switching it on is the average over that whole time.
    const std::uint32_t frames = ++m_FrameCount;
    if (!S().ShowFPS)
        return;
    const std::uint32_t now = platform::GetTickCount();
    {
        const std::lock_guard lock(m_StatusLock);
        // The signed difference stays right when the tick counter wraps: with the update due at
        // 0xFFFFFFF0 and now = 5 it is 21, so the update is due.
        if (static_cast<std::int32_t>(now - m_FpsNextUpdate) >= 0) {
            const std::uint32_t elapsed = now - m_FpsWindowStart;
            // A window of zero length keeps the previous rate instead of dividing by zero.
            // Otherwise 30 frames in 1010 ms give 29.70.
            if (elapsed != 0)
                m_Fps = static_cast<float>(frames * 1000.0 / elapsed);
            m_FrameCount = 0;
            m_FpsWindowStart = now;
            m_FpsNextUpdate = now + 1000;
        }
    }
    const float fps = m_Fps.load();
    if (fps > 0.0f) {
        m_Texts[TextFps] = platform::Format(" %.2f FPS", static_cast<double>(fps));
        DrawText(p, m_Layout.plotLeft + 1, m_Layout.plotTop + 1, m_Texts[TextFps], 0xFFFFFF);
    }
}

CCanvas::StatusFacts CCanvas::CurrentStatusFacts() const
{
    StatusFacts f;
    f.textRow = m_Layout.textRow;
    f.centerX = m_StatusCenterX;
    f.textGap = m_TextGap;
    f.cursor = S().CursorColor();
    f.background = m_BackgroundColor.load();
    f.graticule = m_GraticuleColor.load();
    f.counterText = m_Texts[TextRecordCounter];
    // The counter takes the graticule colour while there is no capture buffer and the cursor
    // colour once there is one.
    f.counterColor = m_pCaptureBuffers.empty() || !m_pCaptureBuffers[0] ? f.graticule : f.cursor;
    f.recordCount = m_RecordCount;
    return f;
}

// Publishes the finished frame. Texts, regions, layout, facts and index change under one lock, so
// a reader gets them all from the same frame.
void CCanvas::SwapBuffers()
{
    const std::lock_guard lock(m_StatusLock);
    m_FrontHot = m_HotRegions;
    m_FrontTexts = m_Texts;
    m_FrontStatus = CurrentStatusFacts();
    m_FrontLayout = m_Layout;
    m_FrontFacts = CurrentFacts();
    m_FrontMarkers = m_TriggerMarkers;
    // The front takes the old back index before that moves on: back 0 and front 1 become front 0
    // and back 1. In the opposite order both would name the same image.
    m_FrontIndex = m_BackIndex;
    m_BackIndex = (m_BackIndex + 1) % 2;
}

int CCanvas::GetBackIndex() const
{
    const std::lock_guard lock(m_StatusLock);
    return m_BackIndex;
}

// Gives the region as it was in the last finished frame, not in the one being painted. An index
// out of range gives a default region.
CCanvas::HotRegion CCanvas::GetHotRegion(int index) const
{
    if (index < 0 || index >= kHotRegionCount)
        return {};
    const std::lock_guard lock(m_StatusLock);
    return m_FrontHot[static_cast<std::size_t>(index)];
}

std::string CCanvas::GetItemText(TextItem item) const
{
    if (item < 0 || item >= TextItemCount)
        return {};
    const std::lock_guard lock(m_StatusLock);
    // Returned as a copy, because the next SwapBuffers overwrites the stored text.
    return m_FrontTexts[static_cast<std::size_t>(item)];
}

// Collects the record and cursor values the frame was drawn with. SwapBuffers calls it with
// m_StatusLock held, and it takes no lock itself.
CCanvas::FrameFacts CCanvas::CurrentFacts() const
{
    FrameFacts f;
    f.recordDuration = m_RecordDuration;
    f.sampleRate = m_SampleRate;
    f.preTriggerSamples = m_PreTriggerSamples;
    f.triggerTime = m_TriggerTime;
    f.triggerOffsetTime = m_TriggerOffsetTime;
    f.traceOriginX = m_TraceOriginX;
    f.recordIndex = m_RecordIndex;
    f.recordCount = m_RecordCount;
    f.spectrumFullSpan = m_SpectrumFullSpan;
    f.clockSourceIndex = m_ClockSourceIndex;
    f.rows = m_ViewOffsets;
    f.cursors = m_CursorOffsets;
    return f;
}

// Copies the parts under one lock, so they belong to the same frame. Separate calls to GetLayout
// and GetHotRegion could have a swap between them and give positions that do not match.
CCanvas::FrontFrame CCanvas::TakeFront() const
{
    FrontFrame f;
    const std::lock_guard lock(m_StatusLock);
    f.hot = m_FrontHot;
    f.layout = m_FrontLayout;
    f.facts = m_FrontFacts;
    f.markers = m_FrontMarkers;
    return f;
}

// Gives the latest published settings, which may be ahead of m_Settings until the next frame takes
// its snapshot.
CDisplaySettings CCanvas::PublishedSettings() const
{
    const std::lock_guard lock(m_SettingsLock);
    return m_Published;
}

CCanvas::Layout CCanvas::GetLayout() const
{
    const std::lock_guard lock(m_StatusLock);
    return m_FrontLayout;
}
