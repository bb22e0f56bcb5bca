#pragma once

#include "analysis/Histogram.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

class CCaptureBuffer;
class CDisplaySettings;
class CMathChannelConfig;
struct TraceTarget;

// One math channel of the display: the sum, difference or product of two channels in volts, the
// event-width histogram of one channel, or one of the two lowest stored bits of a channel as a
// digital trace. Drawing runs on the acquisition worker and reads only the frame's settings
// snapshot; the point read-out runs on the UI thread and sees the output of one whole frame.
class CMathChannel
{
public:
    static constexpr int kCapacity = 1024; // output words, one per display column

    CMathChannel() = default;
    virtual ~CMathChannel();
    CMathChannel(const CMathChannel&) = delete;
    CMathChannel& operator=(const CMathChannel&) = delete;

    // Binds the channel to math settings block index (0..7) and allocates its buffers; the block's
    // histogram bin count is fitted to the screen width. 0 on failure.
    int Init(int index, CMathChannelConfig* block = nullptr, int screenWidth = 1920);
    void Free();
    // The scope trace over the window the board traces use.
    void Draw(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record, int first, int last,
              double originX, double pixelsPerSample);
    // The power spectrum over the window the board spectra use.
    void DrawSpectrum(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record,
                      double startHz, double endHz, double originX, double pixelsPerHz);
    // Read-outs of the histogram beside the cursors and the expansion point; empty for other functions.
    std::string GetHorizontalCursorText(const CDisplaySettings& settings);
    // Percent at the two vertical cursors (pixel offsets from the zero line, positive downward).
    std::string GetVerticalCursorText(const CDisplaySettings& settings, int offset1, int offset2,
                                      int division);
    std::string GetExpansionPointText(const CDisplaySettings& settings);
    // True and the scale texts per division for the histogram (time and percent of events).
    bool GetScaleTexts(const CDisplaySettings& settings, std::string& horizontal, std::string& vertical);
    // The value under the pointer (x, y) at time seconds of the last computed columns (UI thread);
    // zeroY is the channel's zero line in the scope view, division the pixels per division.
    bool GetPointText(const CDisplaySettings& settings, int zeroY, int division, double time, int x, int y,
                      std::string& horizontal, std::string& value);
    // Writes the channel's values of the record to a file; non-zero on success.
    int Export(std::span<CCaptureBuffer* const> buffers, int index, int record, int first, int last,
               const std::string& path, int fileType, int formatOptions);

    int Index() const { return m_index; }

    // What the last column computation left, for the read-outs and the tests.
    struct Columns
    {
        int start = 0;     // first sample of column 0
        int perColumn = 0; // samples per column
        int count = 0;     // columns
        int bytes = 0;     // sample width of the stored values
        double mid = 0.0;  // X's mid-scale and full-scale codes and left shift
        double full = 1.0;
        int shift = 0;
        double rangeVolts = 8.0; // the math channel's range, peak-to-peak, and offset
        double rangeOffset = 0.0;
        double sampleRate = 0.0;
    };
    // Copies of column j's (lo, hi) codes; false outside the last computation.
    bool GetColumn(int j, std::uint32_t& lo, std::uint32_t& hi) const;
    Columns GetColumns() const;

private:
    bool Operands(const CDisplaySettings& s, std::span<CCaptureBuffer* const> buffers, CCaptureBuffer*& bx,
                  int& cx, CCaptureBuffer*& by, int& cy);
    int ComputeColumns(const CDisplaySettings& s, int id, CCaptureBuffer& bx, int cx, CCaptureBuffer* by,
                       int cy, int record, int first, int last, int plotWidth);
    void DrawColumns(TraceTarget& target, int first, int last, double originX, double pixelsPerSample);
    void DrawHistogram(TraceTarget& target, CCaptureBuffer& bx, int cx, int record);

    int m_index = -1;
    std::unique_ptr<std::uint32_t[]> m_output;
    CHistogram m_histogram;
    double m_histogramFactor = 10.0;
    double m_histSecondsPerDivision = 0.0;
    double m_histPixelsPerBin = 0.0;
    double m_histRecordSeconds = 0.0;
    double m_position = 0.0;
    int m_badOperands = -1; // the operand key last logged as beyond the system
    // Guards the output words and the column layout against the UI thread's read-out.
    mutable std::mutex m_lock;
    Columns m_columns;
};
