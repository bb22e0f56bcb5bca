#pragma once

#include "acquisition/IFrameTarget.h"
#include "analysis/MathChannel.h"
#include "board/TraceTarget.h"
#include "core/DisplaySettings.h"
#include "platform/BitmapInfoHeader.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CCanvasTip;
class CColumnPool;
class ICanvasHost;
class ICanvasView;
class QPagedPaintDevice;
class QPainter;

// The waveform display: the oscilloscope, spectrum and meter views with graticule, traces,
// markers, read-outs and status line, drawn by the acquisition worker into two alternating
// screen-sized images. The worker draws the back image without a lock and swaps under the status
// lock; the UI thread only copies the front image (and draws the once-a-second status refresh into
// it under that lock). The widget that shows the images lives in display/ui.
class CCanvas : public IFrameTarget
{
public:
    static constexpr int kTimer100ms = 1;
    static constexpr int kTimer10s = 57309;
    static constexpr int kHotRegionCount = 508;
    static constexpr int kTriggerMarkerCount = 64;
    static constexpr int kMathChannelCount = 8;
    static constexpr int kStateCount = 13;
    static constexpr int kStateStopped = 9;
    static constexpr int kClockSourceCount = 15;

    // Hot-region indices; part of the table is filled by the markers and cursors.
    enum HotIndex : int
    {
        HotChannelMarker = 0,
        HotMathMarker = 64,
        HotReferenceMarker = 72,
        HotOverviewWindow = 80,
        HotOverviewLeft = 81,
        HotOverviewRight = 82,
        HotOverviewCursor = 83,
        HotTriggerPositionMark = 85,
        HotTriggerDelayMark = 86,
        HotOverviewExpansion = 87,
        HotRecordExtent = 88,
        HotPlotCursor = 89,
        HotChannelCursor = 91,
        HotMathCursor = 219,
        HotReferenceCursor = 235,
        HotExpansionMark = 251,
        HotTriggerPosition = 254,
        HotTriggerDelay = 255,
        HotSampleRate = 256,
        HotTransfer = 257,
        HotTimestamp = 258,
        HotRecordCounter = 259,
        HotNextRecord = 260,
        HotPreviousRecord = 261,
        HotAcquireState = 262,
        HotElapsed = 263,
        HotPlot = 264,
        HotCursorReadout = 265,
        HotMathCursorReadout = 266,
        HotChannelCursorReadout = 267,
        HotMathCursorReadouts = 331,
        HotReferenceCursorReadouts = 339,
        HotChannelScale = 347,
        HotMathScale = 411,
        HotReferenceScale = 419,
        HotMathHorizontalScale = 427,
        HotScalePrevious = 435,
        HotScaleNext = 436,
        HotHorizontalScale = 437,
        HotPlugin = 438,
        HotApiTrace = 439,
        HotSamples = 440,
        HotExpansionReadout = 441,
        HotClockSource = 442,
        HotMeterReadout = 443,
        HotTemperature = 507,
    };

    // Interaction kinds of m_HotKind that change the drawing.
    enum HotKindId : int
    {
        KindNone = 0,
        KindTriggerLevel = 5,
        KindOverviewArrow = 17,
        KindScalePageArrow = 18,
        KindRecordArrow = 19,
    };

    // Windows-style rectangle: right and bottom are one past the last pixel.
    struct Rect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;

        int Width() const { return right - left; }
        int Height() const { return bottom - top; }
        QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
        bool operator==(const Rect&) const = default;
    };

    struct HotRegion
    {
        Rect rect;
        std::uint32_t visible = 0;
    };

    struct TriggerMarker
    {
        Rect hot;
        std::int32_t hotVisible = 0;
        std::string label;
        std::int32_t shown = 0;
        std::int32_t engine = 0;
        std::int32_t levelCode = 0;
        std::int32_t levelPercent = 0;
        double levelVolts = 0.0;
        double codesPerPixel = 0.0;
        std::int32_t board = 0;
        std::int32_t slope = 0;
        std::int32_t index = 0;
        std::int32_t sourceChannel = 0;
    };

    // What the hit tests need of a frame besides its hot regions and layout: the record facts
    // the worker worked out for it and the channels' rows, copied when the frame became the front.
    struct FrameFacts
    {
        double recordDuration = 0.0;
        double sampleRate = 0.0;
        int preTriggerSamples = 0;
        double triggerTime = 0.0;
        double triggerOffsetTime = 0.0;
        double traceOriginX = 0.0;
        int recordIndex = 0;
        int recordCount = 1;
        double spectrumFullSpan = 0.0;
        int clockSourceIndex = -1;
        // Each channel's row (pixels below the plot top) per view, and its cursors relative to it.
        std::array<std::array<std::int32_t, 3>, CDisplaySettings::kChannelCount> rows{};
        std::array<std::array<std::int32_t, 2>, CDisplaySettings::kChannelCount> cursors{};
    };

    // Geometry of the client area at the last layout.
    struct Layout
    {
        int clientWidth = 0;
        int clientHeight = 0;
        int textHeight = 0;
        int textSpacing = 0; // text height / 5
        int plotLeft = 0;
        int plotRight = 0;
        int plotTop = 0;
        int plotBottom = 0;
        int division = 0;
        int horzDivisions = 10;
        int plotWidth = 0;
        int vertDivisions = 8;
        int plotHeight = 0;
        int minorTick = 0;
        int minorTicksPerDivision = 5;
        int tickHalfSize = 3;
        int tickSecond = 2;
        int centerX = 0;
        int centerY = 0;
        Rect textRow;
        Rect row1;
        Rect overviewBar;
        int overviewWidth = 0;
        Rect row3;
        Rect row4;
        int textGap = 0;
    };

    // Status items whose last drawn text is kept (tests, tips).
    enum TextItem : int
    {
        TextSamples,
        TextTransfer,
        TextPlugin,
        TextApiTrace,
        TextSampleRate,
        TextClockSource,
        TextTimestamp,
        TextRecordCounter,
        TextAcquireState,
        TextElapsed,
        TextWarning,
        TextTemperature,
        TextHorizontalScale,
        TextFps,
        TextCursorReadout,
        TextExpansionReadout,
        TextVerticalCursorReadout, // the last channel's drawn
        TextItemCount
    };

    explicit CCanvas(ICanvasHost* host = nullptr);
    ~CCanvas() override;
    CCanvas(const CCanvas&) = delete;
    CCanvas& operator=(const CCanvas&) = delete;

    // Both are borrowed; set them before the first frame. A null host answers as no engine would.
    void SetHost(ICanvasHost* host);
    void SetView(ICanvasView* view);

    // UI thread, when the window is made: graphics, texts, first layout.
    void PreSubclassWindow(int clientWidth, int clientHeight);
    bool CreateGraphics(int clientWidth, int clientHeight);
    void LoadTexts();

    // The pure part of the layout: the geometry of a client area for a text height.
    static Layout ComputeLayout(int clientWidth, int clientHeight, int textHeight, int screenHeight,
                                bool fullScreen);

    // --- IFrameTarget ---
    int Initialize() override;
    void ResetFrameRate(bool clear) override;
    void Shutdown() override;
    void PublishSettings() override;
    void DrawFrame(std::span<CCaptureBuffer* const> buffers, int record) override;
    void SetAcquireState(int state) override;
    bool StartTimers() override;
    void StopTimers() override;
    void SetHorizontalPosition(double seconds) override;
    void UpdateHorizontalSpan(bool reset) override;
    void MarkSample(int displayChannel, int record, int sample) override;
    platform::HWND GetParentWindow() const override;

    // --- UI thread ---
    void OnSize(int cx, int cy);
    void OnTimer(int id);
    // The view's background and graticule colours from the current settings.
    void UpdateBackground();
    void SetTriggerLevelMarker(int marker, int sourceChannel, int levelCode, int levelPercent,
                               double levelVolts, int slope);
    void ClearTriggerLevelMarker(int marker);
    void HighlightTriggerLevel(int marker, bool on);
    // The trigger-level marker as the UI last set it (a copy, taken under the settings lock);
    // a default one outside 0 .. kTriggerMarkerCount - 1.
    TriggerMarker GetTriggerLevelMarker(int marker) const;
    // The next frame starts its persistence afresh (a changed scale, channel set or size).
    void ClearPersistence() { m_ClearPersistence = 1; }
    // The colour of the trigger position and delay marks (the main window stores the one trigger
    // source's colour); 0x7F7F7F until it does.
    void SetTriggerColor(platform::COLORREF colour) { m_TriggerMarkColor = colour; }
    platform::COLORREF GetTriggerColor() const { return m_TriggerMarkColor.load(); }
    // A channel's vertical setting changed: its level lines show until ClearVerticalChanges.
    void MarkVerticalChange(int displayChannel)
    {
        m_RecentVerticalChange |= 1u << (static_cast<unsigned>(displayChannel) % 32);
    }
    void ClearVerticalChanges() { m_RecentVerticalChange = 0; }
    // The interaction state the drawing reacts to (the mouse handling writes it).
    void SetHotItem(int kind, int index)
    {
        m_HotKind = kind;
        m_HotIndex = index;
    }
    void SetDragChannel(int displayChannel) { m_DragChannel = displayChannel; }
    void SetLastMousePoint(int x, int y)
    {
        m_LastMousePointX = x;
        m_LastMousePointY = y;
    }
    // Mouse input of the canvas's window, in client coordinates; UI thread.
    enum MouseKey : int
    {
        KeyControl = 1,
        KeyShift = 2,
    };
    enum CursorShape : int
    {
        CursorArrow,
        CursorSizeNS,
        CursorSizeWE,
    };
    void OnMouseMove(int keys, QPoint point);
    void OnLButtonDown(int keys, QPoint point);
    void OnLButtonUp(int keys, QPoint point);
    void OnLButtonDblClk(int keys, QPoint point);
    // The window lost its mouse capture (deactivation, a popup or a hide) during a drag.
    void OnCaptureChanged();
    // The text of the item under the mouse at the last move; empty when none.
    std::string HoverText() const { return m_pHoverText ? std::string(m_pHoverText) : std::string(); }
    // The tooltip's text request at a client point: the hover text when there is one (true);
    // otherwise the point tip (scope and spectrum views) or the meter row's tip, and false.
    bool OnToolTipNeedText(QPoint point, std::string& text);
    // Fills the tip's lines for a client point of the plot or the overview track and shows it at
    // the cursor.
    void ShowPointTip(QPoint point);
    // What a right click at a client point opens: one popup of menu 184 (-1: none), its first
    // entry's text (empty: unchanged), the default entry (0: none) and the Save as reference
    // popup of the vertical menu. Writes ContextChannel for the vertical, trigger and meter popups.
    struct ContextMenuChoice
    {
        int popup = -1;
        int index = -1;
        std::string firstText;
        std::uint32_t defaultId = 0;
        // Vertical popup only: rebuild Save as reference (else remove it), greyed or not.
        bool saveAsReference = false;
        bool saveAsEnabled = false;
        std::vector<std::string> referenceTexts; // "Ref %c" per reference channel
        std::string saveAsTitle;
    };
    ContextMenuChoice OnContextMenu(QPoint point);
    int HotKind() const { return m_HotKind.load(); }
    // The cursor the window shows: a sizing one while a drag holds the mouse.
    CursorShape Cursor() const { return m_Cursor; }
    // The next frame lays the canvas out again (new settings).
    void RequestRelayout() { m_RelayoutPending = 1; }
    // Moves the horizontal window by a scroll code (32959..32963, 33005..33007).
    void Scroll(int command);
    // The pop-up read-out; UI thread.
    const CCanvasTip& Tip() const { return *m_Tip; }
    CCanvasTip& Tip() { return *m_Tip; }
    // The API-trace indicator of the status line.
    void SetApiTraceIndicator(bool on) { m_ApiTraceOn = on ? 1 : 0; }
    bool GetApiTraceIndicator() const { return m_ApiTraceOn.load() != 0; }
    // The paint handler's copy of the front image into the window.
    void PaintFront(QPainter& painter, const QRect& update) const;
    // A copy of the front image's client area; null when there is no front image.
    QImage CopyToBitmap() const;
    // The front image as a 24-bit bottom-up DIB in m_DibHeader / DibBits().
    bool GetImageBits();
    void FreeImageBits();
    // The header of the bits GetImageBits read last.
    const platform::BitmapInfoHeader& DibHeader() const { return m_ImageHeader; }
    const std::vector<std::uint8_t>& DibBits() const { return m_DibBits; }
    // ".png" (any case) as PNG, anything else as bitmap; 1 when written.
    int SaveImage(const std::filesystem::path& path);
    // Prints the display with its time stamp and the boards' description on every copy.
    bool Print(QPagedPaintDevice& printer, int copies);
    // Degrees Celsius of the board's hottest sensor; on other threads than the UI thread the last
    // value read there.
    std::optional<double> QueryBoardTemperature(void* board);
    // Math channel n's span of the record from the display buffers (CMathChannel::Export).
    bool ExportMathChannel(int n, int record, std::uint32_t first, std::uint32_t last,
                           const std::filesystem::path& path, int format, const std::int32_t* cancel,
                           bool continuous, int transfer, int transfers, bool merge, int firstRecord,
                           int records);

    // --- what the front image shows (any thread) ---
    HotRegion GetHotRegion(int index) const;
    std::string GetItemText(TextItem item) const;
    Layout GetLayout() const;
    // A trigger-level marker's hot rectangle at the last frame; empty when it was not drawn.
    Rect GetTriggerMarkerRect(int marker) const;
    // The font of the status, scale and marker texts.
    const QFont& GetTextFont() const { return m_Font; }
    const std::string& GetHotTip(int index) const { return m_HotTips[static_cast<std::size_t>(index)]; }
    int GetAcquireState() const;
    float GetFps() const { return m_Fps.load(); }
    std::uint32_t GetFrameCount() const { return m_FrameCount.load(); }
    int GetBackIndex() const;

    // The meter's displayed values of a board display channel: minimum, maximum, average, RMS.
    std::array<double, 4> GetMeterValues(int channel) const;
    // Where the last meter frame put a channel's texts: the big value, the three small rows
    // (label and value), the highlighted label; empty rectangles for a channel not drawn.
    static constexpr int kMeterTexts = 5;
    std::array<Rect, kMeterTexts> GetMeterTextRects(int channel) const;

    // --- worker's view of the last frame (read on the drawing thread, or after it finished) ---
    int FirstSample() const { return m_FirstSample; }
    int LastSample() const { return m_LastSample; }
    double TraceOriginX() const { return m_TraceOriginX; }
    double TriggerOffsetTime() const { return m_TriggerOffsetTime; }
    double HorzPosition() const { return m_HorzPosition.load(); }
    double VisibleSpan() const { return m_VisibleSpan.load(); }
    double SpectrumSpan() const { return m_SpectrumSpan.load(); }
    double SpectrumStart() const { return m_SpectrumStart.load(); }
    // The first frequency of the spectrum view (negative: the spectrum starts right of the plot's
    // left edge); the drawing thread's, or between frames.
    void SetSpectrumStart(double hz) { m_SpectrumStart = hz; }
    double SpectrumExpansionFreq() const { return m_SpectrumExpansionFreq.load(); }
    double SampleRate() const { return m_SampleRate; }
    int RecordIndex() const { return m_RecordIndex; }
    int RecordCount() const { return m_RecordCount; }
    int ScalePage() const { return m_ScalePage.load(); }
    void SetScalePage(int page) { m_ScalePage = page; }
    int GetTriggerInterpolation(double* offset);

private:
    struct StatusFacts
    {
        Rect textRow;
        int centerX = 0;
        int textGap = 0;
        platform::COLORREF cursor = 0xFFFF00;
        platform::COLORREF background = 0;
        platform::COLORREF graticule = 0x404040;
        std::string counterText;
        platform::COLORREF counterColor = 0;
        int recordCount = 1;
    };
    struct MarkState
    {
        int active = 0;
        int channel = 0;
        int record = 0;
        int sample = 0;
        std::uint32_t timeout = 0;
    };

    ICanvasHost& Host() const;
    // Peak-to-peak volts of an input range id; 0 for an id without one.
    static double RangeVolts(int rangeId);
    const CDisplaySettings& S() const { return m_Settings; }
    void TakeSnapshot();
    QImage& BackImage() { return m_Images[static_cast<std::size_t>(m_BackIndex)]; }
    QColor Colour(platform::COLORREF c) const;
    // Text at its top-left corner; returns its width.
    int DrawText(QPainter& p, int x, int y, const std::string& text, platform::COLORREF colour);
    int TextWidth(const std::string& text) const;
    void SetItem(int index, int left, int top, int width, int height, bool visible = true);
    void HideItem(int index) { m_HotRegions[static_cast<std::size_t>(index)].visible = 0; }
    void SwapBuffers();

    // Layout and graticule.
    void Relayout();
    int UpdateHorizontalPosition();
    void DrawWaveformArea(QPainter& back);
    void DrawGraticule(QPainter& p);
    // Traces.
    void DrawWaveforms(QPainter& p);
    void DrawTraces(QPainter& p);
    TraceTarget MakeTraceTarget(QPainter& p);
    // Record information and status line.
    void UpdateRecordInfo(std::span<CCaptureBuffer* const> buffers, int record);
    void DrawStatusTexts(QPainter& p);
    // Where the status items go this frame, from the widths of the texts in the drawn font: the
    // row's ends (the plot's, widened into the margins when the texts need more) and the state
    // label's centre.
    void PlaceStatusRow();
    void DrawTransferMode(QPainter& p);
    void DrawPluginState(QPainter& p);
    void DrawRecordCounter(bool front, QPainter& p);
    void DrawRecordArrows(QPainter& p);
    void DrawAcquireState(bool front);
    void DrawAcquireStateLocked(bool front, QPainter& p);
    void DrawWarnings(QPainter& p);
    void DrawTemperature(QPainter& p);
    void DrawScaleRow(QPainter& p);
    void DrawFrameRate(QPainter& p);
    StatusFacts CurrentStatusFacts() const;
    // Markers, cursors, overview bar, spectrum and meter views.
    // Triangle with its apex at (x, y), 10 pixels wide and 5 deep: 0 up, 1 down, 2 left, 3 right;
    // + ArrowFilled fills it.
    void DrawArrow(QPainter& p, int style, int x, int y, platform::COLORREF colour);
    static constexpr int ArrowFilled = 0x80;
    void SetRegion(int index, const Rect& rect, bool visible = true)
    {
        m_HotRegions[static_cast<std::size_t>(index)] = HotRegion{rect, visible ? 1u : 0u};
    }
    int ViewOffset(int channel) const
    {
        return m_ViewOffsets[static_cast<std::size_t>(channel)][static_cast<std::size_t>(S().View())];
    }
    void DrawChannelMarkers(QPainter& p);
    void DrawChannelLevelLines(QPainter& p, int displayChannel);
    void DrawHorizontalCursors(QPainter& p);
    void DrawVerticalCursors(QPainter& p);
    void DrawOverview(QPainter& p, double duration, double span, double position);
    void DrawOverviewBar(QPainter& p);
    void DrawSpectrumOverviewBar(QPainter& p);
    void DrawCursors(QPainter& p);
    void DrawExpansionMarker(QPainter& p);
    void DrawTriggerPositionMarks(QPainter& p);
    void DrawTriggerLevelMarkers(QPainter& p);
    void DrawSampleReadout(QPainter& p);
    void DrawSpectrumTraces(QPainter& p);
    void DrawMeter(QPainter& p);
    void PublishMeter(std::uint32_t nextTick);
    void StepRecordArrow();
    // Mouse handling helpers (CanvasMouse.cpp). The hit tests read the front frame, copied at the
    // swap, never the tables the worker is filling.
    struct FrontFrame
    {
        std::array<HotRegion, kHotRegionCount> hot;
        Layout layout;
        FrameFacts facts;
        std::array<TriggerMarker, kTriggerMarkerCount> markers;
    };
    FrontFrame TakeFront() const;
    FrameFacts CurrentFacts() const;
    CDisplaySettings PublishedSettings() const;
    int HitRegion(const std::array<HotRegion, kHotRegionCount>& hot, QPoint point, int from = 0) const;
    int HitMarker(const FrontFrame& F, QPoint point) const;
    int TraceHit(QPoint point, const FrontFrame& F);
    std::string HoverTextOf(int region) const;
    std::string MarkerHoverText(int marker) const;
    void DragTriggerLevel(const FrontFrame& F, int marker, QPoint point);
    bool ControlPress(const FrontFrame& F, QPoint point);
    bool ShiftPress(const FrontFrame& F, QPoint point);
    bool StartKind(int kind, int index, QPoint point, CursorShape cursor, bool redraw);
    void Changed(bool relayout);
    void SetHorizontal(double position);
    // Stores the view's expansion fraction; in the spectrum the expansion frequency follows.
    void SetExpansionFraction(bool spectrum, double fraction);
    // After a spectrum drag moved the start or the expansion point: the fraction is held within
    // the spectrum and the expansion frequency, which a change of span keeps, is taken again.
    double UpdateSpectrumExpansionFreq();
    // Timers, printing and images.
    void PrintPage(QPainter& p, int textHeight);

    ICanvasHost* m_pHost = nullptr;
    ICanvasView* m_pView = nullptr;
    std::unique_ptr<CCanvasTip> m_Tip; // the UI thread's
    // The drawing thread's helpers for the min/max columns of long records (threads on demand).
    std::unique_ptr<CColumnPool> m_ColumnPool;

    // Off-screen images: two alternating screen-sized frames and the persistence image.
    std::array<QImage, 2> m_Images;
    QImage m_PersistImage;
    int m_BackIndex = 0;
    int m_FrontIndex = 1;
    QPainter* m_pFramePainter = nullptr; // the back image's painter while a frame is drawn
    Rect m_ClientRect;
    Rect m_PrevClientRect;
    Rect m_ScreenRect;
    std::atomic<int> m_ClientWidth{0};
    std::atomic<int> m_ClientHeight{0};
    std::atomic<platform::COLORREF> m_BackgroundColor{0};
    std::atomic<platform::COLORREF> m_GraticuleColor{0x404040};
    std::atomic<std::uint32_t> m_FrameCount{0};
    std::uint32_t m_FpsWindowStart = 0;
    std::uint32_t m_FpsNextUpdate = 0;
    std::atomic<float> m_Fps{0.0f};
    std::atomic<int> m_ResetFrameRate{0}; // 1: restart the window, 2: also clear the read-out
    QFont m_Font;                         // the drawing thread's
    QFont m_UiFont;                       // the UI thread's status refresh
    QFont m_BigFont;
    // The big meter value's font, shrunk from the big font's size to fit (the drawing thread's).
    static constexpr int kMeterFontPixels = 54;
    static constexpr int kMeterFontLeast = 8;
    QFont m_MeterFont;
    const QFont& FitMeterFont(const QString& value, int room);
    std::array<std::array<Rect, kMeterTexts>, 64> m_MeterTextRects{};
    int m_FontHeight = 13;
    Rect m_PlotClip;
    bool m_HaveClip = false;

    // Settings: published by the UI thread, copied by each frame.
    mutable std::mutex m_SettingsLock;
    CDisplaySettings m_Published;
    std::array<TriggerMarker, kTriggerMarkerCount> m_UiMarkers;
    MarkState m_UiMark;
    CDisplaySettings m_Settings;
    std::array<TriggerMarker, kTriggerMarkerCount> m_TriggerMarkers;
    MarkState m_Mark;

    // Display state the drawing functions share.
    std::uint32_t m_PersistRefreshTick = 0;
    std::atomic<int> m_ClearPersistence{0};
    std::atomic<platform::COLORREF> m_TriggerMarkColor{0x7F7F7F};
    std::atomic<std::uint32_t> m_RecentVerticalChange{0}; // bit: display channel modulo 32
    std::atomic<int> m_DragChannel{-1};
    std::atomic<int> m_LastMousePointX{0};
    std::atomic<int> m_LastMousePointY{0};
    std::atomic<int> m_ApiTraceOn{0};
    std::span<CCaptureBuffer* const> m_pCaptureBuffers;
    int m_RecordIndex = 0;
    double m_RecordDuration = 0.0;
    double m_SampleRate = 0.0;
    int m_SamplesPerRecord = 0;
    int m_PreTriggerSamples = 0;
    std::uint32_t m_TriggerDelaySamples = 0;
    double m_TriggerTime = 0.0;
    int m_RecordCount = 1;
    std::atomic<double> m_VisibleSpan{0.0};
    std::atomic<double> m_HorzPosition{0.0};
    double m_TraceOriginX = 0.0;
    double m_PrevSpan = 0.0;
    double m_PrevPosition = 0.0;
    double m_PrevDuration = 0.0;
    int m_PrevSamplesPerRecord = 0;
    double m_SpectrumFullSpan = 0.0;
    std::atomic<double> m_SpectrumStart{0.0};
    std::atomic<double> m_SpectrumSpan{0.0};
    std::atomic<double> m_SpectrumExpansionFreq{-1.0};
    double m_PrevSpectrumSpan = 0.0;
    double m_SpectrumDrawStart = 0.0;
    double m_SpectrumDrawEnd = 0.0;
    double m_TriggerOffsetTime = 0.0;
    Layout m_Layout;
    std::array<std::int32_t, CDisplaySettings::kChannelCount> m_ScopeOffsets{};
    std::array<std::int32_t, CDisplaySettings::kChannelCount> m_SpectrumOffsets{};
    std::array<std::array<std::int32_t, 3>, CDisplaySettings::kChannelCount> m_ViewOffsets{};
    std::array<std::array<std::int32_t, 2>, CDisplaySettings::kChannelCount> m_CursorOffsets{};
    std::vector<QPoint> m_TracePoints;

    // Hot regions: the back table is the drawing thread's, the front one is what the front image
    // shows (under the status lock). The tips are loaded once.
    std::array<HotRegion, kHotRegionCount> m_HotRegions{};
    std::array<HotRegion, kHotRegionCount> m_FrontHot{};
    std::array<std::string, kHotRegionCount> m_HotTips;
    std::array<std::string, TextItemCount> m_Texts;
    std::array<std::string, TextItemCount> m_FrontTexts;

    // Interaction state (written by the mouse handling).
    // Held by the worker while a board's spectrum writes its column rows into the buffer's side
    // blocks, and by the UI thread while the spectrum hit tests read them.
    mutable std::mutex m_SpectrumRowsLock;
    std::atomic<int> m_HotKind{0};
    std::atomic<int> m_HotIndex{0};
    std::uint32_t m_RepeatTick = 0;
    int m_Repeated = 0;
    const char* m_pHoverText = nullptr;
    int m_HoverItem = -1;
    int m_HoverMarker = -1;
    int m_TriggerLevelPending = 0;
    CursorShape m_Cursor = CursorArrow;

    // Acquisition status, all under m_StatusLock.
    mutable std::mutex m_StatusLock;
    int m_AcquireState = kStateStopped;
    int m_StateChanged = 0;
    std::uint32_t m_StatusRefreshTick = 0;
    std::uint32_t m_StateStartTick = 0;
    std::uint32_t m_ElapsedUpdateTick = 0;
    StatusFacts m_FrontStatus;
    Layout m_FrontLayout;
    FrameFacts m_FrontFacts;
    std::array<TriggerMarker, kTriggerMarkerCount> m_FrontMarkers;

    std::atomic<int> m_Timer100ms{0};
    std::atomic<int> m_Timer10s{0};
    std::array<std::string, kStateCount> m_StateNames;
    std::array<std::string, kClockSourceCount> m_ClockSourceNames;
    std::string m_LabelPixfold, m_LabelAutoDma, m_LabelPlugin, m_LabelApiLog, m_LabelBoard, m_LabelTrigJ,
        m_LabelTrigK, m_LabelTriggerPosition, m_LabelTriggerDelay;
    std::array<std::string, 4> m_MeterLabels;
    std::string m_OutOfRangeText;
    std::string m_UncalibratedText;
    std::string m_FilterActiveText;

    std::array<CMathChannel, kMathChannelCount> m_MathChannels;
    std::array<std::string, CDisplaySettings::kChannelCount> m_ScaleTexts;
    std::array<int, CDisplaySettings::kChannelCount> m_ScaleWidths{};
    std::atomic<int> m_ScalePage{0};
    int m_TextGap = 0;
    int m_StatusLeft = 0;
    int m_StatusRight = 0;
    int m_StatusCenterX = 0;
    int m_StatusStateRight = 0; // of the widest state label
    Rect m_PrintRect;
    struct BitmapInfo
    {
        int width = 0;
        int height = 0;
        int bitsPerPixel = 32;
        int rowBytes = 0;
    } m_BitmapInfo;
    platform::BitmapInfoHeader m_DibHeader; // of the layout, under the status lock
    platform::BitmapInfoHeader m_ImageHeader;
    std::vector<std::uint8_t> m_DibBits;
    QImage m_DibImage; // the same picture for printing
    int m_ClockSourceIndex = -1;
    std::string m_SampleRateText;
    std::string m_SamplesText;
    int m_OutOfRangeCount = 0;
    int m_UncalibratedCount = 0;
    int m_FirstSample = 0;
    int m_LastSample = 0;
    std::atomic<int> m_PositionSetExplicitly{0};
    int m_FilterActiveCount = 0;
    std::atomic<int> m_RelayoutPending{0};
    int m_CenterOnTrigger = 0;
    // Meter view: displayed values and the accumulation since the last publication, per board
    // display channel.
    using MeterValues = std::array<double, 64>;
    MeterValues m_MeterMin{}, m_MeterMax{}, m_MeterAvg{}, m_MeterRms{};
    MeterValues m_MeterAccMin{}, m_MeterAccMax{}, m_MeterAccSum{}, m_MeterAccSumSq{};
    int m_MeterFrameCount = 0;
    std::uint32_t m_MeterPublishTick = 0; // 0: at once
    bool m_GraphicsReady = false;
    bool m_LoggedNoGraphics = false;
};
