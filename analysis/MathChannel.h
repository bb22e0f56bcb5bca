#pragma once

#include "dsp/FFT.h"
#include "dsp/FftSettings.h"
#include "analysis/Histogram.h"

#include <QPoint>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class IColumnWorkers;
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
    // histogram bin count is fitted to the screen width, and the spectrum takes a copy of the
    // block's FFT fields (its length limit is fixed here). 0 on failure.
    int Init(int index, CMathChannelConfig* block = nullptr, int screenWidth = 1920);
    void Free();
    // The scope trace over the window the board traces use.
    void Draw(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record, int first, int last,
              double originX, double pixelsPerSample);
    // The power spectrum of X + Y, X - Y or X x Y over the window the board spectra use; the rows
    // of each column stay in the channel for the read-out.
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
    // The value under the pointer (x, y) at time seconds of the last drawing (UI thread): the
    // computed columns or the interpolated result in the scope view, the spectrum's columns (and
    // their frequency in horizontal) in the spectrum view. zeroY is the channel's zero line of the
    // current view (its 0 dB line in the spectrum view) including the plot top, division the pixels
    // per division.
    bool GetPointText(const CDisplaySettings& settings, int zeroY, int division, double time, int x, int y,
                      std::string& horizontal, std::string& value);
    // Samples first .. last of the record of X + Y, X - Y or X x Y (the operands from the channel's
    // settings block, their buffers from buffers by board) as a record file (formats 0, 1, 6..9),
    // FlexPro text data (2, 3) or MATLAB level-4 (4, 5) at path + the format's extension; the
    // export's records, transfers, merging and cancel word as for CCaptureBuffer::ExportRecord.
    // Operands that cannot be read as X's span are refused before any file is touched.
    bool Export(std::span<CCaptureBuffer* const> buffers, int record, std::uint32_t first, std::uint32_t last,
                const std::filesystem::path& path, int format, const std::int32_t* cancel, bool continuous,
                int transfer, int transfers, bool merge, int firstRecord, int records);
    bool ExportRecord(CCaptureBuffer& bx, int cx, CCaptureBuffer& by, int cy, int record, std::uint32_t first,
                      std::uint32_t last, const std::filesystem::path& path, int format,
                      const std::int32_t* cancel, bool continuous, int transfer, int transfers, bool merge,
                      int firstRecord);
    bool ExportFlexPro(CCaptureBuffer& bx, int cx, CCaptureBuffer& by, int cy, int record,
                       std::uint32_t first, std::uint32_t last, const std::filesystem::path& path, int format,
                       const std::int32_t* cancel, bool continuous, int transfer, int transfers, bool merge,
                       int firstRecord, int records);
    bool ExportMatlab(CCaptureBuffer& bx, int cx, CCaptureBuffer& by, int cy, int record, std::uint32_t first,
                      std::uint32_t last, const std::filesystem::path& path, int format,
                      const std::int32_t* cancel, bool continuous, int transfer, int transfers, bool merge,
                      int firstRecord, int records);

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
    // What the last spectrum drawing left for the read-out; pixelsPerColumn is -1 before any.
    struct SpectrumGeometry
    {
        double pixelsPerColumn = -1.0;
        double hertzPerPixel = -1.0;
        double firstHz = 0.0;
        int firstX = 0;
        int columns = 0;
    };
    SpectrumGeometry GetSpectrumGeometry() const;
    // The two rows of spectrum column j; false outside the last spectrum drawing.
    bool GetSpectrumRows(int j, int& y1, int& y2) const;
    const CFFT& Fft() const { return m_fft; }

private:
    bool Operands(const CDisplaySettings& s, std::span<CCaptureBuffer* const> buffers, CCaptureBuffer*& bx,
                  int& cx, CCaptureBuffer*& by, int& cy);
    int ComputeColumns(const CDisplaySettings& s, int id, CCaptureBuffer& bx, int cx, CCaptureBuffer* by,
                       int cy, int record, int first, int last, int plotWidth, IColumnWorkers* workers);
    int ComputePixfoldColumns(int id, CCaptureBuffer& bx, int cx, CCaptureBuffer* by, int cy, int record,
                              double Rm, double Om, double high);
    void DrawColumns(TraceTarget& target, int first, int last, double originX, double pixelsPerSample);
    void DrawInterpolated(TraceTarget& target, int id, const CCaptureBuffer& bx, int cx,
                          const CCaptureBuffer& by, int cy, double pixelsPerSample);
    void DrawHistogram(TraceTarget& target, CCaptureBuffer& bx, int cx, int record);
    bool GetSpectrumPointText(const CDisplaySettings& s, int zeroY, int division, int x, int y,
                              std::string& horizontal, std::string& value) const;
    bool GetInterpolatedPointText(const CDisplaySettings& s, int zeroY, int division, double time, int y,
                                  std::string& value) const;

    // What the output words hold now, for the read-out.
    enum class Drawn
    {
        Nothing,
        Columns,      // (lo, hi) codes per column
        Interpolated, // the result at the acquired samples, in m_samples
        Spectrum,     // two 16-bit rows per column
    };

    int m_index = -1;
    std::unique_ptr<std::uint32_t[]> m_output;
    FftSettings m_fftSettings; // the spectrum's copy of the block's FFT fields
    CFFT m_fft;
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
    Drawn m_drawn = Drawn::Nothing;
    SpectrumGeometry m_spectrum;
    // The interpolated result at acquired samples firstSample, firstSample + 1, ... (UI read-out).
    std::unique_ptr<double[]> m_samples;
    struct Interpolated
    {
        std::int64_t firstSample = 0; // acquired sample of m_samples[0]
        int count = 0;
        double firstPosition = 0.0; // acquired sample of the first interpolated value
        double factor = 0.0;        // interpolated values per acquired sample
        double sampleRate = 0.0;
    } m_interpolated;
    std::vector<QPoint> m_points; // the interpolated trace's points, reused between frames
};
