#pragma once

#include <span>
#include <string>

class CCaptureBuffer;
struct TraceTarget;

// One math channel of the display: a function of board channels drawn beside them. Only what the
// canvas calls is here so far; the functions themselves come with the signal analysis.
class CMathChannel
{
public:
    // Binds the channel to math settings block index (0..7); 0 on failure.
    int Init(int index);
    void Free();
    // The scope trace over the window the board traces use.
    void Draw(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record, int first, int last,
              double originX, double pixelsPerSample);
    // The power spectrum over the window the board spectra use.
    void DrawSpectrum(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record,
                      double startHz, double endHz, double originX, double pixelsPerHz);
    // Read-outs beside the cursors and the expansion point; empty when the function has none.
    std::string GetHorizontalCursorText();
    std::string GetVerticalCursorText();
    std::string GetExpansionPointText();
    // 1 and the scale texts per division for functions with their own units, else 0.
    int GetCursorValueText(std::string& horizontal, std::string& vertical);
    // Writes the channel's values of the record to a file; non-zero on success.
    int Export(std::span<CCaptureBuffer* const> buffers, int index, int record, int first, int last,
               const std::string& path, int fileType, int formatOptions);

    int Index() const { return m_index; }

private:
    int m_index = -1;
};
